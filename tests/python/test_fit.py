"""A fit from Python against kardel-fit's: the same digits, for both criteria, one thread and many."""

import kardel
import pytest

from conftest import EXAMPLES, FIXTURES, run_kardel_fit

# Files and structure sets, small enough that every test stays quick.
CASES = [
    (EXAMPLES / "spherical-18.out", ("nugget", "spherical")),
    (EXAMPLES / "spherical-18.out", ("nugget", "spherical", "exponential")),
    (EXAMPLES / "gaussian-20.out", ("nugget", "gaussian")),
    (EXAMPLES / "nested-25.out", ("nugget", "spherical")),
    (EXAMPLES / "spherical-18.out", ("spherical", "power")),
    (FIXTURES / "warn-negative-rising.out", ("nugget", "spherical", "exponential")),
    (FIXTURES / "warn-flat-power.out", ("nugget", "power")),
]


def rows_of(fit):
    """The fitted model as kardel-fit's "rows": each type's name and texts."""
    rows = {}
    for s in fit.structures:
        cells = {"cc": kardel.format_value(s.cc)}
        if s.type != "nugget":
            cells["a"] = kardel.format_value(s.a)
        rows[s.type.capitalize()] = cells
    return rows


@pytest.mark.parametrize("criterion", ["ls", "wls"])
@pytest.mark.parametrize("path, models", CASES, ids=lambda c: c.name if hasattr(c, "name") else "+".join(c))
def test_fit_gives_kardel_fit_digits(path, models, criterion):
    block = kardel.read_variogram(path)[0]
    one = kardel.fit(block, models=models, criterion=criterion, jobs=1)
    many = kardel.fit(block, models=models, criterion=criterion, jobs=8)
    # Every parameter bit for bit whatever the threads.
    assert one.structures == many.structures and one.error == many.error

    cli = run_kardel_fit(path, "--models", ",".join(models), "--method", criterion, "--summary", "--jobs", "1")
    assert one.error == cli["best_error"]  # JSON carries the shortest text that reads back: bit for bit
    assert one.max_gamma == cli["max_gamma"]
    assert rows_of(one) == cli["rows"]
    assert {k: v for k, v in one.totals.items()} == {k: cli[k] for k in one.totals}
    # The summary: the same keys; every value, the errors, RMSE, R² and the other criterion
    # (which moves with any parameter's last bit) bit for bit, the seconds aside.
    summary = dict(one.summary)
    assert set(summary) == set(cli["summary"])
    summary.pop("seconds")
    assert summary == {k: v for k, v in cli["summary"].items() if k != "seconds"}
    assert one.warnings == [w["message"] for w in cli["warnings"]]


@pytest.mark.parametrize(
    "path, models, criterion, max_range",
    [
        (EXAMPLES / "spherical-18.out", ("nugget", "spherical"), "ls", None),
        (EXAMPLES / "nested-25.out", ("nugget", "spherical", "exponential"), "wls", None),
        (FIXTURES / "warn-flat-power.out", ("nugget", "power"), "ls", None),
        (EXAMPLES / "spherical-18.out", ("nugget", "exponential"), "ls", 150.0),
    ],
    ids=["spherical", "three-structures-wls", "power", "max-range"],
)
def test_permissible_fit_gives_kardel_fit_digits(path, models, criterion, max_range):
    block = kardel.read_variogram(path)[0]
    options = dict(models=models, criterion=criterion, permissible=True, max_range=max_range)
    one, many = kardel.fit(block, jobs=1, **options), kardel.fit(block, jobs=8, **options)
    assert one.structures == many.structures and one.error == many.error
    extra = ["--max-range", max_range] if max_range else []
    cli = run_kardel_fit(path, "--models", ",".join(models), "--method", criterion, "--permissible", *extra,
                         "--summary", "--jobs", "1")
    assert (one.error, rows_of(one), one.bounds) == (cli["best_error"], cli["rows"], cli["bounds"])
    assert {k: v for k, v in one.summary.items() if k != "seconds"} == {
        k: v for k, v in cli["summary"].items() if k != "seconds"}
    assert one.warnings == [w["message"] for w in cli["warnings"]]
    assert all(s.cc >= 0 for s in one.structures)
    if max_range:
        assert all(s.a <= max_range for s in one.structures)


def test_default_fit_has_no_bounds_and_max_range_needs_permissible(spherical18):
    assert kardel.fit(spherical18).bounds is None
    with pytest.raises(ValueError, match="max_range goes with permissible=True"):
        kardel.fit(spherical18, max_range=100)
    with pytest.raises(ValueError, match="max_range must be a distance above 0"):
        kardel.fit(spherical18, permissible=True, max_range=0)


def test_blocks_read_as_kardel_fit_lists_them():
    path = FIXTURES / "three-directions.out"
    blocks = kardel.read_variogram(path)
    listed = run_kardel_fit(path, "--lags")["blocks"]
    assert len(blocks) == len(listed) == 3
    for block, cli in zip(blocks, listed):
        assert (block.title, len(block), block.max_gamma) == (cli["title"], cli["count"], cli["max_gamma"])
        assert block.distance.tolist() == [lag["distance"] for lag in cli["lags"]]
        assert block.pairs.tolist() == [lag["pairs"] for lag in cli["lags"]]
        assert block.gamma / block.max_gamma == pytest.approx([lag["gamma"] for lag in cli["lags"]], rel=1e-15)


def test_fit_of_a_block_equals_kardel_fit_block_option():
    blocks = kardel.read_variogram(FIXTURES / "three-directions.out")
    fit = kardel.fit(blocks[1], jobs=1)
    cli = run_kardel_fit(FIXTURES / "three-directions.out", "--block", 2)
    assert fit.error == cli["best_error"] and rows_of(fit) == cli["rows"]


def test_warnings_are_kardel_fit_sentences():
    block = kardel.read_variogram(FIXTURES / "warn-decreasing.out")[0]
    fit = kardel.fit(block, models=("nugget", "spherical"))
    cli = run_kardel_fit(FIXTURES / "warn-decreasing.out", "--summary")
    assert fit.warnings and fit.warnings == [w["message"] for w in cli["warnings"]]


def test_progress_sees_every_start_lag_in_order(spherical18):
    seen = []
    kardel.fit(spherical18, progress=lambda lag, last: seen.append((lag, last)), jobs=4)
    assert [lag for lag, _ in seen] == list(range(1, 18)) and {last for _, last in seen} == {17}


def test_an_exception_in_progress_stops_the_fit_and_is_raised(spherical18):
    def stop(lag, last):
        if lag == 3:
            raise RuntimeError("stop at 3")

    for jobs in (1, 4):
        with pytest.raises(RuntimeError, match="stop at 3"):
            kardel.fit(spherical18, progress=stop, jobs=jobs)


def test_fit_error_is_the_fit_own_and_kardel_fit_typed(spherical18):
    fit = kardel.fit(spherical18, criterion="wls")
    assert kardel.fit_error(spherical18, fit.model, criterion="wls") == fit.error
    # A model typed by hand: kardel-fit --cc --a of the same numbers.
    model = kardel.Model.from_structures([kardel.Structure("nugget", 0.2), kardel.Structure("spherical", 0.8, 120)])
    for criterion in ("ls", "wls"):
        cli = run_kardel_fit(EXAMPLES / "spherical-18.out", "--cc", "0.2,0.8", "--a", ",120", "--method", criterion)
        assert kardel.format_value(kardel.fit_error(spherical18, model, criterion=criterion)) == cli["fit_error"]


def test_gslib_export_equals_kardel_fit_export(tmp_path, spherical18):
    fit = kardel.fit(spherical18, models=("nugget", "spherical", "power"))
    ours, theirs = tmp_path / "ours.wgv", tmp_path / "theirs.wgv"
    kardel.write_gslib(fit, ours)
    run_kardel_fit(EXAMPLES / "spherical-18.out", "--models", "nugget,spherical,power", "--export", theirs)
    assert ours.read_bytes() == theirs.read_bytes()
    assert ours.read_bytes().decode().split("\r\n")[:-1] == fit.gslib_lines()


def test_fits_from_several_python_threads_at_once_keep_their_digits():
    from concurrent.futures import ThreadPoolExecutor

    blocks = [kardel.read_variogram(path)[0] for path, _ in CASES]
    work = [(b, models, c) for b, (_, models) in zip(blocks, CASES) for c in ("ls", "wls")]
    alone = [kardel.fit(b, models=m, criterion=c, jobs=1) for b, m, c in work]
    with ThreadPoolExecutor(max_workers=4) as pool:
        together = list(pool.map(lambda w: kardel.fit(w[0], models=w[1], criterion=w[2], jobs=3), work))
    assert [(f.error, f.structures) for f in together] == [(f.error, f.structures) for f in alone]


def test_fits_in_forked_children_after_a_pooled_fit_in_the_parent():
    import multiprocessing

    block = kardel.read_variogram(EXAMPLES / "nested-25.out")[0]
    parent = kardel.fit(block, jobs=4)  # the parent's threads exist before the fork
    with multiprocessing.get_context("fork").Pool(2) as pool:
        errors = pool.map_async(_pooled_fit_error, [block] * 2).get(timeout=60)
    assert errors == [parent.error] * 2


def _pooled_fit_error(block):
    return kardel.fit(block, jobs=4).error
