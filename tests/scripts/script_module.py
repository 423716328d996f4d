"""Loads a check of scripts/ (whose file names hold dashes) as a module."""
import importlib.util
import pathlib


def load(root: pathlib.Path, file_name: str):
    name = file_name.removesuffix(".py").replace("-", "_")
    spec = importlib.util.spec_from_file_location(name, root / "scripts" / file_name)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module
