-- wrk script for the soak of bench/serve_load.sh: a mix of group, explain and
-- check requests of one assessment, GET /v1/items, and now and then an upload
-- of SERVE_BATCH (a file of records) to /v1/group/batch. The records sent one
-- at a time go round SERVE_RECORDS. SERVE_BATCH_EVERY: one upload in so many
-- requests (default 100).
local requests = {}
local turn = 0

local function json_string(text)
  return '"' .. text:gsub('[\\"]', '\\%0') .. '"'
end

local function read_all(file)
  local handle = assert(io.open(file, "rb"))
  local text = handle:read("*a")
  handle:close()
  return text
end

function init(args)
  local json = { ["Content-Type"] = "application/json" }
  local records = {}
  for line in io.lines(os.getenv("SERVE_RECORDS") or "examples/assessments.txt") do
    line = line:gsub("\r$", "")
    if #line > 0 then records[#records + 1] = line end
  end
  assert(#records > 0, "no records to send")
  local every = tonumber(os.getenv("SERVE_BATCH_EVERY") or "100")
  local batch = wrk.format("POST", "/v1/group/batch", { ["Content-Type"] = "text/plain" },
                           read_all(assert(os.getenv("SERVE_BATCH"), "SERVE_BATCH names no file")))
  local items = wrk.format("GET", "/v1/items")
  local paths = { "/v1/group", "/v1/explain", "/v1/check" }
  for i = 1, every - 1 do
    if i % 4 == 0 then
      requests[#requests + 1] = items
    else
      local body = '{"records":[' .. json_string(records[(i - 1) % #records + 1]) .. ']}'
      requests[#requests + 1] = wrk.format("POST", paths[(i - 1) % #paths + 1], json, body)
    end
  end
  requests[#requests + 1] = batch
  turn = math.random(#requests) - 1
end

function request()
  turn = turn % #requests + 1
  return requests[turn]
end
