"""One GoogleTest source built unchanged against GoogleTest (gtest_main) and
against vorn's GoogleTest compatibility library (vorn::gtest_main), for the
bench scripts of GoogleTest suites (gtest_compat.py, death_tests.py)."""

import os
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


def sh(*cmd, **kw):
    subprocess.run(cmd, check=True, **kw)


def build_both(source, out, stem, jobs):
    """Writes the C++ text `source` to `out`/`stem`.cpp and builds it there:
    {"upstream": GoogleTest's executable, "vorn": ours}, named
    `stem`_upstream and `stem`_vorn. The runner libraries are built
    (RelWithDebInfo) in `out`/vorn-build."""
    os.makedirs(out, exist_ok=True)
    src = os.path.join(out, stem + ".cpp")
    with open(src, "w", encoding="utf-8") as f:
        f.write(source)
    vorn = os.path.join(out, "vorn-build")
    sh("cmake", "-S", ROOT, "-B", vorn, "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
       "-DVORN_BUILD_TESTING=OFF", "-DVORN_BUILD_MODELS=OFF", "-DVORN_INSTALL=OFF",
       stdout=subprocess.DEVNULL)
    sh("cmake", "--build", vorn, "-j", str(jobs), "--target", "vorn_gtest_main",
       stdout=subprocess.DEVNULL)
    exes = {"upstream": os.path.join(out, stem + "_upstream"),
            "vorn": os.path.join(out, stem + "_vorn")}
    cxx = os.environ.get("CXX", "g++")
    sh(cxx, "-std=c++17", "-O2", src, "-lgtest_main", "-lgtest", "-pthread", "-o",
       exes["upstream"])
    libs = [os.path.join(vorn, "lib%s.a" % n)
            for n in ("vorn_gtest_main", "vorn_gtest", "vorn_runner", "vorn_rt")]
    sh(cxx, "-std=c++20", "-O2", "-I" + os.path.join(ROOT, "src", "compat", "gtest", "include"),
       src, *libs, "-ltinfo", "-ldl", "-pthread", "-o", exes["vorn"])
    return exes


def clean_env():
    """The environment less the variables that would change either run."""
    return {k: v for k, v in os.environ.items() if not k.startswith(("GTEST_", "VORN_", "TEST_"))}
