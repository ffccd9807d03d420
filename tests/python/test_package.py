"""The package as installed: its stubs beside it, a docstring on every public name."""

import inspect
import pathlib

import kardel


def test_stubs_and_marker_ship_with_the_package():
    here = pathlib.Path(kardel.__file__).parent
    assert (here / "py.typed").is_file()
    stub = (here / "_kardel.pyi").read_text()
    for name in kardel.__all__:
        obj = getattr(kardel, name)
        if callable(obj) and getattr(obj, "__module__", "").startswith("kardel"):
            assert f" {name}" in stub or f"def {name}" in stub or inspect.getmodule(obj) is kardel, name


def test_every_public_function_and_class_has_a_docstring():
    for name in kardel.__all__:
        obj = getattr(kardel, name)
        if not callable(obj):
            continue
        assert obj.__doc__ and obj.__doc__.strip(), name
        if inspect.isclass(obj):
            for attr, member in vars(obj).items():
                if not attr.startswith("_"):
                    assert member.__doc__ and member.__doc__.strip(), f"{name}.{attr}"
