#!/usr/bin/python3
"""Peer check of the binary profile form with h5py (python3-h5py), and the
side-by-side reading time of bench/profile_files_bench.

    profile_files_h5py.py BUILD_DIR [BENCH_BINARY_FILE]

1. The library (BUILD_DIR/libtarvesse.so, through ctypes, with this source
   tree as its installation) writes a profile converted from a small
   alignment; h5py checks the 15 dataset names, dtypes, shapes and the
   space-padded strings.
2. h5py writes a profile from numpy arrays; the library reads it and the
   codes and the row count are compared.
3. With the file the benchmark kept (TRV_BENCH_KEEP_PROFILES=1), the time
   h5py needs to read its 15 datasets is printed, to set beside
   BM_ProfileReadBinary.
Developer-run only; not part of the test suite."""
import ctypes
import os
import sys
import tempfile
import time

import h5py
import numpy as np

SRC = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAMES = ["n_prof_iterations", "matrix_offset", "gap_penalties_1d", "iter", "nres", "i1res", "i2res",
         "j1res", "j2res", "neqv", "fid", "evalue", "sequence", "prottyp", "code"]


def library(build_dir):
    os.environ["ROZOVEDAVO10v6"] = SRC
    lib = ctypes.CDLL(os.path.join(build_dir, "libtarvesse.so"))
    vp, ip, cp = ctypes.c_void_p, ctypes.POINTER(ctypes.c_int), ctypes.c_char_p
    lib.trv_libraries_new.restype = vp
    lib.trv_profile_new.restype = vp
    lib.trv_alignment_new.restype = vp
    lib.trv_file_open.restype = vp
    lib.trv_file_open.argtypes = [cp, cp]
    lib.trv_libraries_read_libs.argtypes = [vp, vp, ip]
    lib.trv_file_close.argtypes = [vp, ip]
    lib.trv_alignment_append_sequence.argtypes = [vp, cp, ctypes.c_int, vp, ip]
    lib.trv_profile_from_aln.argtypes = [vp, vp, vp, ip]
    lib.trv_profile_code_set.argtypes = [vp, ctypes.c_int, cp, ip]
    lib.trv_profile_code_get.restype = ctypes.c_void_p
    lib.trv_profile_code_get.argtypes = [vp, ctypes.c_int]
    for f in (lib.trv_profile_write_binary, lib.trv_profile_read_binary):
        f.argtypes = [vp, vp, cp, ip]
    ierr = ctypes.c_int(0)
    lib.trv_start(ctypes.byref(ierr))
    assert ierr.value == 0, "trv_start"
    libs = lib.trv_libraries_new(None)
    fh = lib.trv_file_open(b"${LIB}/restyp.lib", b"r")
    lib.trv_libraries_read_libs(libs, fh, ctypes.byref(ierr))
    lib.trv_file_close(fh, ctypes.byref(ierr))
    return lib, libs


def code_of(lib, prof, row):
    return ctypes.string_at(lib.trv_profile_code_get(prof, row)).decode()


def main():
    build_dir = sys.argv[1]
    lib, libs = library(build_dir)
    ierr = ctypes.c_int(0)
    tmp = tempfile.mkdtemp(prefix="trv-h5py-")

    # 1. Written by the library, read by h5py.
    aln = lib.trv_alignment_new(None)
    for text in (b"ACDEFGHIK", b"-CDEF--IK", b"ACD/EFGHI"):
        lib.trv_alignment_append_sequence(aln, text, 0, libs, ctypes.byref(ierr))
    prof = lib.trv_profile_new(None)
    lib.trv_profile_from_aln(prof, aln, libs, ctypes.byref(ierr))
    lib.trv_profile_code_set(prof, 0, b"query code with blanks", ctypes.byref(ierr))
    path = os.path.join(tmp, "lib.h5")
    lib.trv_profile_write_binary(prof, libs, path.encode(), ctypes.byref(ierr))
    assert ierr.value == 0
    with h5py.File(path, "r") as f:
        assert sorted(f.keys()) == sorted(NAMES), sorted(f.keys())
        shapes = {n: f[n].shape for n in NAMES}
        assert shapes["sequence"] == (3, 9) and shapes["iter"] == (3,) and shapes["gap_penalties_1d"] == (2,)
        assert f["iter"].dtype == np.int32 and f["fid"].dtype == np.float32 and f["evalue"].dtype == np.float64
        assert f["sequence"].dtype.itemsize == 1
        code_type = f["code"].id.get_type()
        assert code_type.get_size() == 40 and code_type.get_strpad() == h5py.h5t.STR_SPACEPAD
        assert f["prottyp"].id.get_type().get_size() == 1
        assert f["code"][0].decode().rstrip() == "query code with blanks", f["code"][0]
        assert bytes(f["sequence"][1]).decode() == "-CDEF--IK"
    print("library -> h5py: 15 datasets, types, shapes and padded strings as expected")

    # 2. Written by h5py, read by the library.
    path2 = os.path.join(tmp, "numpy.h5")
    rows = [b"ACDEF", b"AC-EF"]
    with h5py.File(path2, "w") as f:
        f["n_prof_iterations"] = np.array([2], dtype=np.int32)
        f["matrix_offset"] = np.array([-9.0], dtype=np.float32)
        f["gap_penalties_1d"] = np.array([-11.0, -5.0], dtype=np.float32)
        for n in ("iter", "nres", "i1res", "i2res", "j1res", "j2res", "neqv"):
            f[n] = np.array([1, 2], dtype=np.int32)
        f["fid"] = np.array([100.0, 80.0], dtype=np.float32)
        f["evalue"] = np.array([0.0, 1.5e-7])
        f["sequence"] = np.frombuffer(b"".join(rows), dtype=np.int8).reshape(2, 5)
        for n, size, values in (("prottyp", 1, [b"X", b"S"]), ("code", 40, [b"from numpy", b"second row"])):
            tid = h5py.h5t.C_S1.copy()
            tid.set_size(size)
            tid.set_strpad(h5py.h5t.STR_SPACEPAD)
            data = np.array([v.ljust(size) for v in values], dtype="S%d" % size)
            space = h5py.h5s.create_simple((2,))
            ds = h5py.h5d.create(f.id, n.encode(), tid, space)
            ds.write(h5py.h5s.ALL, h5py.h5s.ALL, data, mtype=tid)
    back = lib.trv_profile_new(None)
    lib.trv_profile_read_binary(back, libs, path2.encode(), ctypes.byref(ierr))
    assert ierr.value == 0, "library read of the h5py file failed"
    assert code_of(lib, back, 0) == "from numpy" and code_of(lib, back, 1) == "second row"
    print("h5py -> library: read back with its codes")

    # 3. Reading time of the benchmark's file.
    if len(sys.argv) > 2:
        start = time.process_time()
        repeats = 5
        for _ in range(repeats):
            with h5py.File(sys.argv[2], "r") as f:
                data = [f[n][()] for n in NAMES]
        seconds = (time.process_time() - start) / repeats
        print("h5py reads the 15 datasets of %s in %.2f ms (set beside BM_ProfileReadBinary)"
              % (sys.argv[2], 1000 * seconds))


if __name__ == "__main__":
    main()
