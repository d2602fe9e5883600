# The case-mix summary of a table, counted by the library
# (rehabcmg_summary_add_typed_table, src/summary.c): summarize_groups() shows
# the tables of its JSON as data frames, report_groups() writes its HTML
# report. Nothing is counted, suppressed or worded here; every number comes
# from the library's JSON as it stands, a suppressed count (null) as NA.

# The option of rehabcmg_summary_add_typed_table that checks every row and
# counts its warnings (REHABCMG_CHECK_ROWS).
CHECK_ROWS <- 2L
TIERS <- c("A", "B", "C", "D")

# The CSV text of the weights, as raw bytes for the library to read: a data
# frame written as CSV, a single string holding a line break as the text,
# another single string as the path of a file, a raw vector as the text.
weights_text <- function(weights, fun) {
  if (is.null(weights) || is.raw(weights)) return(weights)
  if (is.data.frame(weights)) {
    con <- textConnection("csv", "w", local = TRUE)
    utils::write.csv(weights, con, row.names = FALSE, na = "", fileEncoding = "")
    close(con)
    return(charToRaw(enc2utf8(paste0(paste(csv, collapse = "\n"), "\n"))))
  }
  if (is.character(weights) && length(weights) == 1L && !is.na(weights)) {
    if (grepl("[\r\n]", weights)) return(charToRaw(enc2utf8(weights)))
    if (!file.exists(weights)) {
      stop(sprintf("%s(): no weights file %s", fun, weights), call. = FALSE)
    }
    return(readBin(weights, "raw", n = file.size(weights)))
  }
  stop(sprintf(paste("%s(): weights are NULL, a data frame, CSV text, the path of a CSV file",
                     "or a raw vector, not %s"), fun, describe_type(weights)), call. = FALSE)
}

min_cell_count <- function(min_cell, fun) {
  if (!is.numeric(min_cell) || length(min_cell) != 1L || is.na(min_cell) || min_cell < 1 ||
      min_cell != trunc(min_cell)) {
    stop(sprintf("%s(): min_cell must be a whole number of at least 1", fun), call. = FALSE)
  }
  as.double(min_cell)
}

check_flag <- function(check, fun) {
  if (!is.logical(check) || length(check) != 1L || is.na(check)) {
    stop(sprintf("%s(): check must be TRUE or FALSE, not %s", fun, describe_type(check)),
         call. = FALSE)
  }
  if (check) CHECK_ROWS else 0L
}

# What the library writes of a table's summary: its JSON, or its report.
summary_text <- function(data, weights, min_cell, check, fun, html = FALSE, title = NULL) {
  min_cell <- min_cell_count(min_cell, fun)
  options <- check_flag(check, fun)
  if (!is.null(title) && !(is.character(title) && length(title) == 1L && !is.na(title))) {
    stop(sprintf("%s(): title is NULL or one string", fun), call. = FALSE)
  }
  text <- weights_text(weights, fun)
  table <- item_table(data, fun)
  .Call(C_rcmg_summary, table$values, table$names, as.double(table$rows), text, min_cell,
        options, html, title)
}

# One column of a JSON list's entries: texts, or counts and numbers, with
# NA where the entry holds null or nothing.
json_column <- function(entries, name, type) {
  values <- lapply(entries, function(entry) entry[[name]])
  missing <- vapply(values, is.null, logical(1))
  values[missing] <- NA
  if (type == "character") return(vapply(values, as.character, character(1)))
  numbers <- vapply(values, as.double, double(1))
  if (type == "count" && all(is.na(numbers) | abs(numbers) <= .Machine$integer.max)) {
    return(as.integer(numbers))
  }
  numbers
}

# A data frame of a JSON list's entries, one row each, with `columns`
# (name = "character", "count" or "number").
json_frame <- function(entries, columns) {
  out <- lapply(names(columns), function(name) json_column(entries, name, columns[[name]]))
  names(out) <- names(columns)
  attr(out, "row.names") <- .set_row_names(length(entries))
  class(out) <- "data.frame"
  out
}

# An entry with its tiers ({"A": n, ...}) as entries of its own.
flat_tiers <- function(entry) c(entry[names(entry) != "tiers"], entry$tiers)

summary_tables <- function(j) {
  counted <- c(assessments = "count", grouped = "count")
  tiers <- stats::setNames(rep("count", 4L), TIERS)
  months <- j$by_discharge_month
  single <- c(j$assessments,
              list(unrecognised_results = j$unrecognised_results,
                   other_messages = j$unusable_messages$other_messages,
                   cognitive_score_outside = j$cognitive_score$outside,
                   age_outside = j$age$outside),
              j$checks[c("checked", "with_warnings", "warnings")])
  tables <- list(
    totals = json_frame(list(single), stats::setNames(rep("count", length(single)), names(single))),
    input_kinds = json_frame(j$by_input_kind, c(input_kind = "character", assessments = "count")),
    return_codes = json_frame(j$by_return_code, c(return_code = "count", text = "character",
                                                  assessments = "count")),
    messages = json_frame(j$unusable_messages$messages, c(message = "character",
                                                          assessments = "count")),
    rule_sets = json_frame(j$by_rule_set, c(rule_set = "character", counted)),
    months = json_frame(c(months$months, list(c(list(month = "unknown"), months$unknown),
                                              c(list(month = "outside"), months$outside))),
                        c(month = "character", counted)),
    fiscal_years = json_frame(j$by_fiscal_year, c(fiscal_year = "count", counted)),
    tiers = json_frame(lapply(TIERS, function(t) list(tier = t, stays = j$by_tier[[t]])),
                       c(tier = "character", stays = "count")),
    rics = json_frame(lapply(j$by_ric, flat_tiers), c(ric = "character", stays = "count", tiers)),
    cmgs = json_frame(lapply(j$by_cmg, flat_tiers), c(cmg = "character", ric = "character",
                                                      stays = "count", tiers))
  )
  motor_rics <- list()
  motor_bins <- list()
  for (scoring in j$motor_score$scorings) {
    for (ric in scoring$by_ric) {
      key <- list(scoring = scoring$scoring, ric = ric$ric)
      motor_rics[[length(motor_rics) + 1L]] <- c(key, ric[c("stays", "outside")])
      for (bin in ric$bins) motor_bins[[length(motor_bins) + 1L]] <- c(key, bin)
    }
  }
  tables$motor_score_rics <- json_frame(motor_rics, c(scoring = "character", ric = "character",
                                                      stays = "count", outside = "count"))
  tables$motor_scores <- json_frame(motor_bins, c(scoring = "character", ric = "character",
                                                  from = "count", to = "count", stays = "count"))
  tables$cognitive_scores <- json_frame(j$cognitive_score$bins, c(score = "count", stays = "count"))
  tables$ages <- json_frame(j$age$bins, c(age = "count", stays = "count"))
  if (is.null(j$checks$checked) || j$checks$checked != 0) {
    tables$warning_kinds <- json_frame(j$checks$by_kind, c(kind = "character", warnings = "count"))
    tables$warning_items <- json_frame(j$checks$by_item, c(item = "character", warnings = "count"))
  }
  w <- j$weights
  if (!is.null(w)) {
    weighed <- c(weighted_stays = "count", weight_sum = "number", case_mix_index = "number")
    tables$case_mix <- json_frame(list(w), c(key = "character", rows = "count",
                                             rows_of_other_cmgs = "count", weighed,
                                             missing_weights = "count"))
    tables$missing_weights <- json_frame(w$missing, c(cmg = "character", tier = "character",
                                                      stays = "count"))
    tables$case_mix_by_ric <- json_frame(w$by_ric, c(ric = "character", weighed))
    tables$case_mix_by_month <- json_frame(w$by_discharge_month, c(month = "character", weighed))
    tables$case_mix_by_fiscal_year <- json_frame(w$by_fiscal_year,
                                                 c(fiscal_year = "count", weighed))
  }
  tables
}

summarize_groups <- function(data, weights = NULL, min_cell = 11L, check = FALSE) {
  json <- summary_text(data, weights, min_cell, check, "summarize_groups")
  out <- summary_tables(jsonlite::parse_json(json, simplifyVector = FALSE))
  attr(out, "json") <- json
  out
}

report_groups <- function(data, path, weights = NULL, min_cell = 11L, check = FALSE, title = NULL) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path)) {
    stop("report_groups(): path is the file to write, one string", call. = FALSE)
  }
  page <- summary_text(data, weights, min_cell, check, "report_groups", html = TRUE, title = title)
  # Written beside the file, then renamed over it: the file is replaced only
  # by a whole report.
  temporary <- tempfile(".rehabcmg-report-", tmpdir = dirname(path), fileext = ".tmp")
  on.exit(if (file.exists(temporary)) unlink(temporary), add = TRUE)
  con <- file(temporary, "wb")
  tryCatch(writeBin(charToRaw(page), con), finally = close(con))
  if (!file.rename(temporary, path)) {
    stop(sprintf("report_groups(): the report could not be moved to %s", path), call. = FALSE)
  }
  invisible(path)
}
