"""The joint fit of several directions from Python against kardel-fit --directions."""

import kardel
import pytest

from conftest import FIXTURES, run_kardel_fit

ROLES = ("major", "minor", "vertical")


@pytest.mark.parametrize(
    "path, roles, models",
    [
        (FIXTURES / "three-directions.out", (0, 1, 2), ("nugget", "spherical")),
        (FIXTURES / "three-directions.out", (2, 0, None), ("nugget", "exponential")),
        (FIXTURES / "anisotropic-3d.out", (0, 1, 2), ("nugget", "spherical", "power")),
    ],
    ids=["three", "vertical-unused", "power-one-exponent"],
)
@pytest.mark.parametrize("criterion, permissible", [("ls", False), ("wls", False), ("ls", True)],
                         ids=["ls", "wls", "permissible"])
def test_joint_fit_gives_kardel_fit_digits(tmp_path, path, roles, models, criterion, permissible):
    blocks = kardel.read_variogram(path)
    major, minor, vertical = roles
    options = dict(major=major, minor=minor, vertical=vertical, models=models, criterion=criterion,
                   permissible=permissible)
    fit = kardel.fit_directions(blocks, jobs=1, **options)
    many = kardel.fit_directions(blocks, jobs=8, **options)
    assert (many.error, many.errors, repr(many.structures)) == (fit.error, fit.errors, repr(fit.structures))

    assignment = ",".join(f"{role}={index + 1}" for role, index in zip(ROLES, roles) if index is not None)
    export = tmp_path / "theirs.wgv"
    cli = run_kardel_fit(path, "--directions", assignment, "--models", ",".join(models), "--method", criterion,
                         "--angles", "45,0,12.5", "--jobs", "1", "--export", export, "--summary",
                         *(["--permissible"] if permissible else []))
    assert fit.bounds == cli.get("bounds")
    assert fit.error == cli["best_error"] and fit.max_gamma == cli["max_gamma"]
    assert fit.blocks == {role: cli["directions"][role]["block"] - 1 for role in cli["directions"]}
    assert {role: kardel.format_value(e) for role, e in fit.errors.items()} == {
        role: d["error"] for role, d in cli["directions"].items()
    }
    for s in fit.structures:
        name = s.type.capitalize()
        assert kardel.format_value(s.cc) == cli["rows"][name]["cc"]
        for role, a in s.ranges.items():
            expected = cli["directions"][role]["ranges"][name] if role == "major" or s.type != "power" else None
            if expected is not None:
                assert kardel.format_value(a) == expected
    summary = {k: v for k, v in fit.summary.items() if k != "seconds"}
    assert summary == {k: v for k, v in cli["summary"].items() if k != "seconds"}
    assert fit.warnings == [w["message"] for w in cli["warnings"]]
    ours = tmp_path / "ours.wgv"
    kardel.write_gslib(fit, ours, angles=(45, 0, 12.5))
    assert ours.read_bytes() == export.read_bytes()


def test_models_along_each_direction_sum_to_the_total_error():
    blocks = kardel.read_variogram(FIXTURES / "three-directions.out")
    fit = kardel.fit_directions(blocks, major=0, minor=1, vertical=2)
    assert set(fit.models) == set(ROLES)
    for role, index in fit.blocks.items():
        # Each direction's error is the criterion of its own model on its block normalised by the
        # common MaxGamma: the block scaled to that MaxGamma gives it back.
        block = blocks[index]
        model = fit.models[role]
        assert model.structures[1].a == fit.structures[1].ranges[role]
        scaled = kardel.Block(block.distance, block.gamma, block.pairs)
        assert kardel.fit_error(scaled, model) == pytest.approx(
            fit.errors[role] * (fit.max_gamma / block.max_gamma) ** 2, rel=1e-12
        )
    assert sum(fit.errors[r] for r in ROLES) == pytest.approx(fit.error, rel=1e-12)


def test_major_alone_is_the_fit_of_that_block():
    blocks = kardel.read_variogram(FIXTURES / "three-directions.out")
    joint = kardel.fit_directions(blocks, major=1, minor=None)
    alone = kardel.fit(blocks[1])
    assert joint.error == alone.error
    assert [(s.type, s.cc) for s in joint.structures] == [(s.type, s.cc) for s in alone.structures]


@pytest.mark.parametrize(
    "roles, message",
    [
        ({"major": 4}, "major=4: there are 4 blocks"),
        ({"major": 0, "minor": 0}, "block 0 has two roles"),
        ({"major": 0, "minor": -1}, "minor=-1"),
        ({"major": 0, "vertical": 3}, r"blocks\[3\] has no pairs or no value above 0"),
    ],
)
def test_bad_roles_raise_value_error(roles, message):
    blocks = kardel.read_variogram(FIXTURES / "three-directions.out")
    blocks.append(kardel.Block([0, 10, 20], [0, 0, 0], [5, 5, 5]))
    with pytest.raises(ValueError, match=message):
        kardel.fit_directions(blocks, **{"minor": None, **roles})
