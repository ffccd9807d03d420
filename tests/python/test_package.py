"""The package as installed: its stubs beside it, a docstring on every public name."""

import inspect
import pathlib

import kardel


def test_stubs_and_marker_ship_with_the_package():
    here = pathlib.Path(kardel.__file__).parent
    assert (here / "py.typed").is_file()
    stub = (here / "_kardel.pyi").read_text()
    compiled = [name for name in kardel.__all__ if getattr(getattr(kardel, name), "__module__", None) == "kardel._kardel"]
    assert "fit" in compiled and "Block" in compiled
    for name in compiled:
        assert f"class {name}:" in stub or f"def {name}(" in stub, name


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
