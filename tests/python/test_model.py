"""A model's values against the formulas, its sill and its GSLIB lines."""

import kardel
import numpy as np
import pytest

H = np.array([0.0, 0.5, 7.0, 30.0, 99.999, 100.0, 250.0])


def shape(kind, a, h):
    h = np.asarray(h, dtype=np.longdouble)
    a = np.longdouble(a)
    if kind == "nugget":
        return np.ones_like(h)
    if kind == "spherical":
        r = h / a
        return np.where(h < a, 1.5 * r - 0.5 * r**3, 1)
    if kind == "exponential":
        return 1 - np.exp(-3 * h / a)
    if kind == "gaussian":
        return 1 - np.exp(-3 * (h / a) ** 2)
    return h**a  # power


@pytest.mark.parametrize(
    "kind, cc, a",
    [("nugget", 0.3, 0.0), ("spherical", 2.5, 100.0), ("exponential", 0.7, 40.0), ("gaussian", 1.2, 60.0),
     ("power", 0.01, 1.5), ("power", 0.2, 2.0)],
)
def test_each_structure_follows_its_formula(kind, cc, a):
    model = kardel.Model.from_structures([kardel.Structure(kind, cc, a)])
    expected = (cc * shape(kind, a, H)).astype(float)
    np.testing.assert_allclose(model(H), expected, rtol=1e-15, atol=0)


def test_a_nested_model_is_the_sum_of_its_structures_in_any_shape():
    parts = [kardel.Structure("nugget", 0.1), kardel.Structure("spherical", 0.6, 80), kardel.Structure("gaussian", 0.3, 200)]
    model = kardel.Model(parts)
    grid = H.reshape(7, 1) + np.zeros((1, 3))
    values = model(grid)
    assert values.shape == (7, 3)
    total = sum(kardel.Model([p])(H) for p in parts)
    np.testing.assert_allclose(values[:, 2], total, rtol=1e-15)
    assert isinstance(model(30), float) and model(30) == values[3, 0]
    assert model([30.0]).tolist() == [model(30)]
    assert model.sill == pytest.approx(1.0, rel=1e-15)
    assert kardel.Model([kardel.Structure("power", 1, 1)] + parts).sill is None


def test_a_fitted_model_is_its_structures():
    block = kardel.Block([0, 10, 20, 30, 40], [0, 0.4, 0.7, 0.9, 1.0], [0, 50, 60, 70, 80])
    fit = kardel.fit(block, models=("nugget", "spherical"))
    again = kardel.Model.from_structures(fit.structures)
    assert again == fit.model
    np.testing.assert_array_equal(again(H), fit.model(H))


def test_gslib_lines_of_a_model_typed_by_hand():
    model = kardel.Model([kardel.Structure("nugget", 0.125), kardel.Structure("exponential", 1.5, 300),
                          kardel.Structure("spherical", 0.25, 12.000004)])
    lines = model.gslib_lines(angles=(30, 0, 0))
    assert lines == [
        "2 0.12500".ljust(40) + "-nst, nugget",
        "2 1.50000 30 0 0".ljust(40) + "-it, cc, ang1, ang2, ang3",
        "300.00000 300.00000 300.00000".ljust(40) + "-a_hmax, a_hmin, a_vert",
        "1 0.25000 30 0 0".ljust(40) + "-it, cc, ang1, ang2, ang3",
        "12.00000 12.00000 12.00000".ljust(40) + "-a_hmax, a_hmin, a_vert",
    ]
    assert model.gslib_lines(digits=7)[4].startswith("12.0000040 ")
    # Without a nugget it writes 0.
    assert kardel.Model([kardel.Structure("spherical", 1, 5)]).gslib_lines()[0].startswith("1 0 ")


def test_blocks_and_models_survive_a_pickle(spherical18):
    import pickle

    block = pickle.loads(pickle.dumps(spherical18))
    assert (block.title, block.max_gamma, block.distance.tolist(), block.gamma.tolist(), block.pairs.tolist()) == (
        spherical18.title, spherical18.max_gamma, spherical18.distance.tolist(), spherical18.gamma.tolist(),
        spherical18.pairs.tolist())
    fit = kardel.fit(block, criterion="wls")
    model = pickle.loads(pickle.dumps(fit.model))
    assert model == fit.model and kardel.fit_error(spherical18, model, criterion="wls") == fit.error
    assert pickle.loads(pickle.dumps(fit.structures)) == fit.structures
