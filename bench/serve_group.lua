-- wrk script for bench/serve_load.sh: POST /v1/group with one assessment per
-- request, going round the records of the file SERVE_RECORDS (one record a
-- line). The requests are formatted once, when each thread starts.
local requests = {}
local turn = 0

local function json_string(text)
  return '"' .. text:gsub('[\\"]', '\\%0') .. '"'
end

function init(args)
  local file = os.getenv("SERVE_RECORDS") or "examples/assessments.txt"
  local headers = { ["Content-Type"] = "application/json" }
  for line in io.lines(file) do
    line = line:gsub("\r$", "")
    if #line > 0 then
      requests[#requests + 1] = wrk.format("POST", "/v1/group", headers, '{"records":[' .. json_string(line) .. ']}')
    end
  end
  assert(#requests > 0, file .. " holds no record")
  -- Threads start at different records.
  turn = math.random(#requests) - 1
end

function request()
  turn = turn % #requests + 1
  return requests[turn]
end
