"""Builds the compiled part of the Python module, _quorvel, with CMake, for
the interpreter that runs this; the package's Python files are taken from
tools/python/quorvel as they are. The version is the CMake project's."""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

TOP = pathlib.Path(__file__).resolve().parent


def project_version():
    found = re.search(r"project\(Quorvel\s+VERSION\s+([0-9.]+)", (TOP / "CMakeLists.txt").read_text(encoding="utf-8"))
    if not found:
        sys.exit("setup.py: no project version in CMakeLists.txt")
    return found.group(1)


class CMakeBuild(build_ext):
    """Configures the project with the module alone and builds its target."""

    def build_extension(self, ext):
        if shutil.which("cmake") is None:
            sys.exit("setup.py: building quorvel needs cmake (Debian: apt-get install cmake)")
        build = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            "cmake", "-S", str(TOP), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
            "-DQUORVEL_PYTHON_MODULE=ON", "-DQUORVEL_TESTS=OFF", "-DQUORVEL_FRONT_ENDS=OFF",
            "-DQUORVEL_BENCHMARKS=OFF", f"-DPython3_EXECUTABLE={sys.executable}",
        ]
        if shutil.which("ninja"):
            configure += ["-G", "Ninja"]
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(4, os.cpu_count() or 1))
        subprocess.run(["cmake", "--build", str(build), "--target", "quorvel_python", "-j", jobs], check=True)
        built = list((build / "tools" / "python" / "quorvel").glob("_quorvel*"))
        if len(built) != 1:
            sys.exit(f"setup.py: expected one compiled _quorvel in {build}, found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        # The name CMake gave it is the interpreter's own suffix, which setuptools expects.
        shutil.copyfile(built[0], target.with_name(built[0].name))


# What setuptools makes on its way lies in the build folder, not among the sources.
STAGING = "build/python"
(TOP / STAGING).mkdir(parents=True, exist_ok=True)

setup(
    version=project_version(),
    options={"egg_info": {"egg_base": STAGING}, "build": {"build_base": STAGING}},
    packages=["quorvel"],
    package_dir={"quorvel": "tools/python/quorvel"},
    ext_modules=[Extension("quorvel._quorvel", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
