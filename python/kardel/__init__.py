"""Multi-start fits of nested variogram models to experimental variograms.

The numbers come from Kardel's core, the library that ``kardel-fit`` runs: a fit from Python has
kardel-fit's digits, bit for bit.

>>> import kardel
>>> block = kardel.read_variogram("examples/spherical-18.out")[0]
>>> fit = kardel.fit(block, models=("nugget", "spherical"))
>>> fit.structures
[Structure('nugget', cc=...), Structure('spherical', cc=..., a=...)]
>>> fit.model([10.0, 50.0, 100.0])       # the model's values at those distances
>>> kardel.write_gslib(fit, "model.wgv")  # the variogram lines of a GSLIB parameter file
"""

from __future__ import annotations

import os
from typing import Iterable, Optional, Union

from ._kardel import (
    Block,
    DirectionalFit,
    DirectionalStructure,
    Fit,
    Model,
    Structure,
    fit,
    fit_directions,
    fit_error,
    format_value,
    read_variogram,
    variogram,
    write_gslib,
)

__version__ = "@PROJECT_VERSION@"

__all__ = [
    "Block",
    "DirectionalFit",
    "DirectionalStructure",
    "Fit",
    "Model",
    "Structure",
    "fit",
    "fit_directions",
    "fit_error",
    "fit_file",
    "format_value",
    "read_block",
    "read_variogram",
    "variogram",
    "write_gslib",
]

def read_block(path: Union[str, os.PathLike], block: Optional[int] = None) -> Block:
    """The one block of a variogram file, or block number `block` (counted from 0) of a file of several.

    Raises ValueError for a file of several blocks when `block` is None, or for a block number
    the file does not hold; otherwise as read_variogram.
    """
    blocks = read_variogram(os.fspath(path))
    if block is None:
        if len(blocks) != 1:
            raise ValueError(f"the file holds {len(blocks)} blocks: choose one with block=N (0 to {len(blocks) - 1})")
        return blocks[0]
    if not 0 <= block < len(blocks):
        raise ValueError(f"block={block}: the file holds {len(blocks)} block{'s' if len(blocks) != 1 else ''}")
    return blocks[block]


def fit_file(
    path: Union[str, os.PathLike],
    *,
    block: Optional[int] = None,
    models: Iterable[str] = ("nugget", "spherical"),
    criterion: str = "ls",
    jobs: int = 0,
    permissible: bool = False,
    max_range: Optional[float] = None,
) -> Fit:
    """fit(read_block(path, block), ...): a file's variogram fitted as ``kardel-fit FILE`` fits it."""
    return fit(read_block(path, block), models=list(models), criterion=criterion, jobs=jobs,
               permissible=permissible, max_range=max_range)
