/*
 * A table grouped, explained or checked through the library's typed table
 * functions, a chunk of rows at a time (cells.c lays the chunks out), on R's
 * thread or, for grouping and explaining, on threads beside it.
 */
#include "rcmg.h"

#include <R_ext/Utils.h>

#include <pthread.h>
#include <string.h>

/* Groups or explains chunk h: the library's call alone, which touches no R
 * object, so that other threads may run it. */
static void *group_chunk(void *arg) {
  chunk *h = (chunk *)arg;
  h->status = h->mode == MODE_EXPLAIN
                  ? rehabcmg_explain_typed_table(h->table, (size_t)h->count, (size_t)h->rows, h->results, h->whys)
                  : rehabcmg_group_typed_table(h->table, (size_t)h->count, (size_t)h->rows, h->results);
  return NULL;
}

/* The rows of a grouped or explained chunk into the outputs; the library
 * says why each row of 99 could not be used. Runs on R's thread. */
static void store_chunk(outputs *o, const chunk *h) {
  if (h->status != 0) Rf_error("the library's typed table function refused the table");
  char detail[REHABCMG_MESSAGE_SIZE];
  for (int j = 0; j < h->rows; ++j) {
    const rehabcmg_result *r = &h->results[j];
    if (r->return_code == REHABCMG_UNUSABLE_INPUT) {
      detail[0] = '\0';
      rehabcmg_group_typed_table_row(h->table, (size_t)h->count, (size_t)h->rows, (size_t)j, NULL, detail,
                                     sizeof detail);
      store_row(o, h->start + j, r, detail);
    } else {
      store_row(o, h->start + j, r, NULL);
    }
    if (h->whys != NULL) store_explanation(o, h->start + j, r->return_code, &h->whys[j]);
  }
}

/* Checks chunk h, call after call from the row where the last one stopped,
 * and stores its rows with their warnings. */
static void check_chunk(outputs *o, chunk *h, uint32_t options, rehabcmg_warning *warnings, size_t capacity) {
  char detail[REHABCMG_MESSAGE_SIZE];
  for (int first = 0; first < h->rows;) {
    size_t written = 0;
    const int64_t done = rehabcmg_check_typed_table(h->table, (size_t)h->count, (size_t)h->rows, (size_t)first,
                                                    options, h->results + first, warnings, capacity, &written);
    if (done <= 0 || written > capacity) Rf_error("rehabcmg_check_typed_table refused the table");
    /* The warnings of the rows checked, in row order. */
    size_t w = 0;
    for (int j = first; j < first + (int)done; ++j) {
      const size_t from = w;
      while (w < written && warnings[w].row == j) ++w;
      const rehabcmg_result *r = &h->results[j];
      if (r->return_code == REHABCMG_UNUSABLE_INPUT) {
        detail[0] = '\0';
        rehabcmg_check_typed_table_row(h->table, (size_t)h->count, (size_t)h->rows, (size_t)j, options, NULL, NULL,
                                       0, NULL, detail, sizeof detail);
        store_row(o, h->start + j, r, detail);
        store_warnings(o, h->start + j, NULL, 0);
      } else {
        store_row(o, h->start + j, r, NULL);
        store_warnings(o, h->start + j, warnings + from, w - from);
      }
    }
    first += (int)done;
  }
}

/* The table grouped by `threads` threads besides R's: chunks are laid out
 * and stored by R's thread, whose calls of R cannot run elsewhere, while the
 * threads run the library on the chunks laid out before. Two sets of chunks
 * take turns: the threads group one while R's thread stores the other and
 * lays out the next. */
typedef struct {
  outputs *o;
  item_column *item;
  R_xlen_t n;
  int threads;
  chunk *set[2];
  pthread_t *thread;
  int *started; /* of the set being grouped, which threads run */
  int running;  /* whether threads run */
} parallel_run;

static void start_set(parallel_run *p, chunk *set) {
  for (int t = 0; t < p->threads; ++t) {
    p->started[t] = 0;
    if (set[t].rows == 0) continue;
    /* A thread that cannot be started leaves its chunk to R's thread. */
    p->started[t] = pthread_create(&p->thread[t], NULL, group_chunk, &set[t]) == 0;
  }
  p->running = 1;
}

static void join_set(parallel_run *p, chunk *set) {
  if (!p->running) return;
  for (int t = 0; t < p->threads; ++t) {
    if (p->started[t]) pthread_join(p->thread[t], NULL);
  }
  p->running = 0;
  for (int t = 0; t < p->threads; ++t) {
    if (!p->started[t] && set[t].rows > 0) group_chunk(&set[t]);
  }
}

static void take_set(parallel_run *p, chunk *set, R_xlen_t start) {
  for (int t = 0; t < p->threads; ++t) {
    const R_xlen_t from = start + (R_xlen_t)t * CHUNK_ROWS;
    const int rows = from >= p->n ? 0 : (int)(p->n - from < CHUNK_ROWS ? p->n - from : CHUNK_ROWS);
    take_chunk(p->item, &set[t], from, rows);
  }
}

static void store_set(parallel_run *p, chunk *set) {
  for (int t = 0; t < p->threads; ++t) {
    if (set[t].rows > 0) store_chunk(p->o, &set[t]);
  }
}

static SEXP run_parallel(void *data) {
  parallel_run *p = (parallel_run *)data;
  const R_xlen_t round = (R_xlen_t)p->threads * CHUNK_ROWS;
  const R_xlen_t rounds = (p->n + round - 1) / round;
  take_set(p, p->set[0], 0);
  for (R_xlen_t r = 0; r < rounds; ++r) {
    chunk *set = p->set[r % 2];
    for (int t = 0; t < p->threads; ++t) check_chunk_taken(&set[t], p->item);
    start_set(p, set);
    if (r > 0) store_set(p, p->set[(r - 1) % 2]);
    if (r + 1 < rounds) take_set(p, p->set[(r + 1) % 2], (r + 1) * round);
    join_set(p, set);
    if (r % 16 == 15) R_CheckUserInterrupt();
  }
  if (rounds > 0) store_set(p, p->set[(rounds - 1) % 2]);
  return R_NilValue;
}

/* On an error or an interrupt, the threads finish before R unwinds the
 * call and frees the memory they write. */
static void stop_parallel(void *data, Rboolean jump) {
  parallel_run *p = (parallel_run *)data;
  if (!jump || !p->running) return;
  for (int t = 0; t < p->threads; ++t) {
    if (p->started[t]) pthread_join(p->thread[t], NULL);
  }
  p->running = 0;
}

/*
 * Groups, explains or checks a table given as a list of item columns
 * (character, factor, integer, double, logical, Date, POSIXct), their names
 * and the number of rows, through the library's typed table functions, a
 * chunk of rows at a time. Each column is handed over as R holds it: numbers,
 * logical values, dates and date-times as their vectors with R's missing
 * values, texts as pointers and lengths. How a cell becomes an item's value,
 * and why a row cannot be used, is the library's. `threads` above 1 groups
 * or explains chunks on that many threads while R's thread lays out the
 * next ones and stores the results; a check runs on R's thread.
 */
SEXP rcmg_table(SEXP columns, SEXP names, SEXP rows, SEXP mode_arg, SEXP options_arg, SEXP threads_arg) {
  if (TYPEOF(columns) != VECSXP) Rf_error("columns must be a list");
  check_strings(names, "names");
  if (XLENGTH(names) != XLENGTH(columns)) Rf_error("columns and names differ in length");
  if (!Rf_isNumeric(rows) || XLENGTH(rows) != 1) Rf_error("rows must be one number");
  const double row_number = Rf_asReal(rows);
  if (!(row_number >= 0) || row_number > (double)R_XLEN_T_MAX) Rf_error("rows must be a count");
  const int mode = mode_of(mode_arg);
  const uint32_t options = options_of(options_arg);
  const int threads = Rf_asInteger(threads_arg);
  if (threads == NA_INTEGER || threads < 1) Rf_error("threads must be a count of at least 1");
  const R_xlen_t n = (R_xlen_t)row_number;
  const int count = LENGTH(columns);

  item_column *item = (item_column *)R_alloc((size_t)count + 1, sizeof *item);
  for (int k = 0; k < count; ++k) {
    const SEXP column = VECTOR_ELT(columns, k);
    const SEXP name = STRING_ELT(names, k);
    if (name == NA_STRING) Rf_error("an item column has no name");
    prepare_column(&item[k], column, Rf_translateCharUTF8(name));
    if (XLENGTH(column) != n) Rf_error("the item column %s has %.0f values for %.0f rows", item[k].name,
                                       (double)XLENGTH(column), (double)n);
  }

  outputs o;
  SEXP list = PROTECT(new_outputs(n, mode, REHABCMG_INPUT_TABLE_ROW, &o));
  if (threads > 1 && mode != MODE_CHECK && n > CHUNK_ROWS) {
    parallel_run p;
    memset(&p, 0, sizeof p);
    p.o = &o;
    p.item = item;
    p.n = n;
    p.threads = threads;
    p.thread = (pthread_t *)R_alloc((size_t)threads, sizeof *p.thread);
    p.started = (int *)R_alloc((size_t)threads, sizeof *p.started);
    for (int s = 0; s < 2; ++s) {
      p.set[s] = (chunk *)R_alloc((size_t)threads, sizeof(chunk));
      for (int t = 0; t < threads; ++t) new_chunk(&p.set[s][t], count, mode);
    }
    SEXP cont = PROTECT(R_MakeUnwindCont());
    R_UnwindProtect(run_parallel, &p, stop_parallel, &p, cont);
    UNPROTECT(2);
    return list;
  }

  chunk h;
  new_chunk(&h, count, mode);
  /* Room for four warnings a row, and at least for all of one row's. */
  const size_t capacity = 4 * CHUNK_ROWS > REHABCMG_MAX_WARNINGS ? 4 * CHUNK_ROWS : REHABCMG_MAX_WARNINGS;
  rehabcmg_warning *warnings =
      mode == MODE_CHECK ? (rehabcmg_warning *)R_alloc(capacity, sizeof *warnings) : NULL;
  R_xlen_t since_check = 0;
  for (R_xlen_t start = 0; start < n; start += CHUNK_ROWS) {
    const int block = (int)(n - start < CHUNK_ROWS ? n - start : CHUNK_ROWS);
    since_check += block;
    if (since_check >= INTERRUPT_ROWS) {
      since_check = 0;
      R_CheckUserInterrupt();
    }
    take_chunk(item, &h, start, block);
    check_chunk_taken(&h, item);
    if (mode == MODE_CHECK) {
      check_chunk(&o, &h, options, warnings, capacity);
    } else {
      group_chunk(&h);
      store_chunk(&o, &h);
    }
  }
  UNPROTECT(1);
  return list;
}
