"""rehabcmg.dask.group_frame(): a Dask DataFrame grouped partition by partition,
on worker processes of a local cluster."""

import os
import pickle
import sys
import unittest
import warnings
from pathlib import Path

# The helpers sit beside this file; the tests run both as discovered in this
# folder and as tests.test_dask from the package's folder.
sys.path.insert(0, str(Path(__file__).resolve().parent))

import rehabcmg
from _support import EXAMPLES, run_child

try:
    import dask.dataframe as dd
    from dask.dataframe.utils import UNKNOWN_CATEGORIES
    import rehabcmg.dask
    import distributed
    import pandas as pd
except ImportError as error:  # pragma: no cover - depends on the machine
    MISSING = f"needs pandas, dask and distributed ({error})"
else:
    MISSING = None


def _library_loaded():
    """On a worker: whether this process has loaded the library yet, and from where."""
    import rehabcmg._library
    loaded = rehabcmg._library._loaded
    return None if loaded is None else loaded[1]


ROWS = 3000
PARTITIONS = 7


def assessments():
    """examples/assessments.csv repeated into ROWS rows, in blocks that each
    draw on a different part of the examples (so the partitions' results differ),
    with a varied, sorted index and some rows made unusable."""
    examples = pd.read_csv(EXAMPLES / "assessments.csv", dtype=str, keep_default_na=False)
    picks = []
    for row in range(ROWS):
        block = row // 400
        choices = [i for i in range(len(examples)) if (i + block) % 3 != 0]
        picks.append(choices[row % len(choices)])
    df = examples.iloc[picks].reset_index(drop=True)
    df.index = pd.Index([f"row-{7 * row + row % 5:06d}" for row in range(ROWS)], name="row")
    df.loc[df.index[1000:1040], "R21A"] = "04.22111"
    df.loc[df.index[2500:2530], "R12"] = "2019-11-01"
    df.loc[df.index[2900:2910], "R24A"] = "  J38.01^^ "
    return df


def categorical_columns(frame):
    return [name for name, dtype in frame.dtypes.items() if dtype.name == "category"]


@unittest.skipIf(MISSING, MISSING)
class GroupFrame(unittest.TestCase):
    """The graph and its metadata, without a cluster."""

    @classmethod
    def setUpClass(cls):
        cls.df = assessments()
        cls.ddf = dd.from_pandas(cls.df, npartitions=PARTITIONS)

    def test_metadata_partitions_and_divisions(self):
        grouped = rehabcmg.dask.group_frame(self.ddf, keep="stay_id")
        whole = rehabcmg.group_frame(self.df.iloc[:50], keep="stay_id")
        self.assertEqual(list(grouped.columns), list(whole.columns))
        self.assertEqual(list(grouped.columns[:2]), ["stay_id", "return_code"])
        self.assertEqual([str(dtype) for dtype in grouped.dtypes],
                         [str(dtype) for dtype in whole.dtypes])
        self.assertEqual(grouped.npartitions, PARTITIONS)
        self.assertEqual(grouped.divisions, self.ddf.divisions)
        self.assertTrue(categorical_columns(whole), "group_frame gives no categorical column")
        for name in categorical_columns(whole):
            self.assertFalse(grouped[name].cat.known, name)
        self.assertEqual(rehabcmg.dask.group_frame(self.ddf).columns[0], "return_code")

    def test_tasks_refer_to_the_module_function(self):
        rehabcmg.library_path()  # the library handle exists in this process
        grouped = rehabcmg.dask.group_frame(self.ddf, keep=["stay_id"], threads=2)
        graph = dict(grouped.__dask_graph__())
        # Plain pickle takes functions by module and name only: a closure, a
        # bound method or a library handle in a task would not pickle.
        shipped = pickle.dumps(graph)
        self.assertIn(b"rehabcmg.dask", shipped)
        self.assertIn(b"_group_partition", shipped)
        self.assertNotIn(b"CDLL", shipped)

    def test_checks_its_arguments_before_any_task(self):
        with self.assertRaises(TypeError):
            rehabcmg.dask.group_frame(self.df)
        with self.assertRaises(KeyError):
            rehabcmg.dask.group_frame(self.ddf, keep="no_such_column")
        with self.assertRaises(ValueError):
            rehabcmg.dask.group_frame(self.ddf, threads=0)

    def test_check_and_normalize_codes_reach_the_partitions(self):
        df = self.df.copy()
        df.loc[df.index[::9], "R24A"] = "j3801"
        ddf = dd.from_pandas(df, npartitions=PARTITIONS)
        grouped = rehabcmg.dask.group_frame(ddf, keep="stay_id", normalize_codes=True)
        self.assertEqual(list(grouped.columns[-2:]), ["message", "warnings"])
        got = grouped.compute(scheduler="sync")
        expected = rehabcmg.group_frame(df, keep="stay_id", normalize_codes=True)
        self.assertEqual(got["warnings"].tolist(), expected["warnings"].tolist())
        self.assertEqual(got["result"].astype(object).tolist(),
                         expected["result"].astype(object).tolist())
        self.assertIn('was grouped as "J38.01^^"', " ".join(got["warnings"]))
        plain = rehabcmg.dask.group_frame(ddf, check=True).compute(scheduler="sync")
        self.assertIn("is compared as", " ".join(plain["warnings"]))
        self.assertNotIn("warnings", rehabcmg.dask.group_frame(ddf).columns)
        with self.assertRaises(ValueError):
            rehabcmg.dask.group_frame(ddf, check=True, keep="warnings")

    def test_importing_the_package_imports_neither_dask_nor_pandas(self):
        child = run_child(
            "import sys, rehabcmg\n"
            "print(sorted(m for m in ('dask', 'pandas', 'distributed') if m in sys.modules))\n"
            "import rehabcmg.dask\n"
            "print(sorted(m for m in ('dask.dataframe', 'pandas') if m in sys.modules))\n")
        self.assertEqual(child.returncode, 0, child.stderr)
        self.assertEqual(child.stdout.splitlines(), ["[]", "['dask.dataframe', 'pandas']"])


@unittest.skipIf(MISSING, MISSING)
class OnWorkerProcesses(unittest.TestCase):
    """Grouping on a cluster of two worker processes, each loading the library."""

    def setUp(self):
        warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
        self.cluster = distributed.LocalCluster(
            n_workers=2, processes=True, threads_per_worker=1, dashboard_address=None)
        self.client = distributed.Client(self.cluster)
        self.client.wait_for_workers(2, timeout=60)

    def tearDown(self):
        self.client.close()
        self.cluster.close()

    def test_workers_are_other_processes_given_the_library_path(self):
        pids = self.client.run(os.getpid)
        self.assertEqual(len(pids), 2)
        self.assertEqual(len(set(pids.values())), 2)
        self.assertNotIn(os.getpid(), pids.values())
        # The workers find the library as this process does: through
        # REHABCMG_LIBRARY when it is set, else in the installed package.
        paths = self.client.run(os.environ.get, "REHABCMG_LIBRARY")
        self.assertEqual(set(paths.values()), {os.environ.get("REHABCMG_LIBRARY")})

    def test_computed_result_equals_the_whole_table_grouped(self):
        df = assessments()
        ddf = dd.from_pandas(df, npartitions=PARTITIONS)
        # One partition left empty: its rows are filtered out.
        low, high = ddf.divisions[3], ddf.divisions[4]
        ddf = ddf.map_partitions(lambda part: part[(part.index < low) | (part.index >= high)])
        df = df[(df.index < low) | (df.index >= high)]

        self.assertEqual(set(self.client.run(_library_loaded).values()), {None})
        grouped = rehabcmg.dask.group_frame(ddf, keep="stay_id")
        parts = [part.compute() for part in grouped.to_delayed()]
        got = grouped.compute()
        expected = rehabcmg.group_frame(df, keep="stay_id")

        # The workers loaded the library themselves, the one this process loaded.
        loaded = {path for path in self.client.run(_library_loaded).values() if path}
        self.assertEqual(loaded, {rehabcmg.library_path()})

        # The table is varied: unusable rows and several results, and the
        # partitions' categories differ, one partition being empty.
        self.assertEqual(len(got), len(df))
        self.assertEqual(len(parts[3]), 0)
        self.assertGreater((got["return_code"] == 99).sum(), 40)
        self.assertGreater(got["result"].nunique(), 4)
        categorical = categorical_columns(expected)
        self.assertTrue(categorical)
        self.assertTrue(any(
            len({tuple(part[name].cat.categories) for part in parts if len(part)}) > 1
            for name in categorical), "every partition has the same categories")

        # Each partition, the empty one included, is a frame group_frame made:
        # the placeholder of unknown categories in the metadata is in none.
        for part in parts:
            self.assertEqual([str(dtype) for dtype in part.dtypes],
                             [str(dtype) for dtype in expected.dtypes])
            for name in categorical:
                self.assertNotIn(UNKNOWN_CATEGORIES, part[name].cat.categories, name)

        # Categorical columns stay categorical, with the categories of the
        # whole table; only their order may differ.
        self.assertEqual(categorical_columns(got), categorical)
        for name in categorical:
            self.assertEqual(sorted(got[name].cat.categories),
                             sorted(expected[name].cat.categories), name)
            got[name] = got[name].cat.reorder_categories(expected[name].cat.categories)
        pd.testing.assert_frame_equal(got, expected)


if __name__ == "__main__":
    unittest.main()
