"""Shared pieces of the developer checks in tools/verify (not run in CI):
apt-get installs and the build of a small driver program against the
static library of a build tree."""

import os
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent


def apt_install(package, present):
    """Installs a Debian package with apt-get unless present() holds."""
    if present():
        return
    print(f"installing {package} with apt-get")
    subprocess.run(["apt-get", "install", "-y", package], check=True,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def build_driver(build_dir, work, source, hdf5=False, c_sources=(), link=()):
    """Compiles tools/verify/<source> against build_dir/libtarvesse_static.a
    into work; returns the program's path. A driver of the C interface
    pulls in the HDF5 layer too (hdf5=True). `c_sources` (paths relative to
    the repository) are C files compiled with it; `link` holds further
    linker arguments (a peer library, "-lparasail")."""
    archive = pathlib.Path(build_dir) / "libtarvesse_static.a"
    if not archive.exists():
        sys.exit(f"{archive} not found: build the library first")
    glib = subprocess.run(["pkg-config", "--cflags", "--libs", "glib-2.0"], check=True, capture_output=True,
                          text=True).stdout.split()
    if hdf5:
        glib += ["-I/usr/include/hdf5/serial", "-L/usr/lib/x86_64-linux-gnu/hdf5/serial", "-lhdf5_hl", "-lhdf5"]
    program = pathlib.Path(work) / pathlib.Path(source).stem
    objects = []
    for c_source in c_sources:
        obj = pathlib.Path(work) / (pathlib.Path(c_source).stem + ".o")
        cflags = subprocess.run(["pkg-config", "--cflags", "glib-2.0"], check=True, capture_output=True,
                                text=True).stdout.split()
        subprocess.run([os.environ.get("CC", "cc"), "-std=c99", "-O2", "-c", f"-I{ROOT / 'include'}", *cflags,
                        str(ROOT / c_source), "-o", str(obj)], check=True)
        objects.append(str(obj))
    subprocess.run([os.environ.get("CXX", "c++"), "-std=c++20", "-O2", f"-I{ROOT / 'src'}",
                    f"-I{ROOT / 'include'}", str(ROOT / "tools" / "verify" / source), *objects, str(archive),
                    *link, *glib, "-lz", "-lbz2", "-llzma", "-lm", "-lpthread", "-o", str(program)], check=True)
    return program
