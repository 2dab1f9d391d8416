"""Shared pieces of the developer checks in tools/verify (not run in CI):
apt-get installs, the build of a small driver program against the
static library of a build tree, the processor time of whole processes and
the UniProt example chains of Debian's mmseqs2-examples."""

import gzip
import os
import pathlib
import statistics
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent.parent
# Real UniProt chains: DB.fasta.gz and QUERY.fasta.gz (package mmseqs2-examples).
MMSEQS2_EXAMPLES = pathlib.Path("/usr/share/doc/mmseqs2/example-data")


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


def gzipped_fasta(path, most):
    """The first `most` entries of a gzipped FASTA file as [header, residues]
    (the header line with its ">")."""
    entries = []
    with gzip.open(path, "rt") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith(">"):
                if len(entries) == most:
                    break
                entries.append([line, ""])
            elif entries:
                entries[-1][1] += line
    return entries


def process_seconds(command, runs, core=None, cwd=None, stdout=None):
    """The processor time (user + system, from os.wait4) of `command` run
    `runs` times as a whole process, each pinned to `core` when given: a
    list of seconds. Standard output goes to the file `stdout` (the last
    run's is kept) or is dropped; standard error is dropped. A run that
    fails stops the script."""
    pin = (lambda: os.sched_setaffinity(0, {core})) if core is not None else None
    seconds = []
    for _ in range(runs):
        with open(stdout or os.devnull, "w") as out:
            child = subprocess.Popen([str(c) for c in command], stdout=out, stderr=subprocess.DEVNULL, cwd=cwd,
                                     preexec_fn=pin)
            _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{' '.join(map(str, command))} failed ({child.returncode})")
        seconds.append(usage.ru_utime + usage.ru_stime)
    return seconds


def spread(seconds):
    """"median M s (least-most, N runs)" of a list of seconds."""
    return (f"median {statistics.median(seconds):.3f} s ({min(seconds):.3f}-{max(seconds):.3f}, "
            f"{len(seconds)} runs)")
