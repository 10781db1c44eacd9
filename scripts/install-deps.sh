#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the Debian packages that the build, tests, benchmarks and examples need.
# Idempotent: when every package is already installed it does nothing.
# With --fuzz it also installs clang and its libFuzzer runtime (`make fuzz`);
# with --models, gmsh (scripts/make-sample-models.sh and the large model
# benchmarks); with --bench, GMT (the side-by-side run of the multilevel
# scalar field against GMT surface, bench/gmt_surface_comparison.sh); with
# --cholmod, SuiteSparse; with --petsc, PETSc and OpenMPI (the optional
# distributed grid-field library and quarn-grid-field). The flags can be
# combined.
set -euo pipefail

PACKAGES=(
    build-essential cmake make ninja-build git ccache pkg-config
    libeigen3-dev libabsl-dev libtbb-dev libnanoflann-dev libspdlog-dev
    libfmt-dev libpugixml-dev zlib1g-dev libfast-float-dev libpng-dev
    libcli11-dev pybind11-dev libgtest-dev libgmock-dev libbenchmark-dev
    python3-meshio python3-numpy clang-format
)

for option in "$@"; do
    case "$option" in
    --fuzz) PACKAGES+=(clang libclang-rt-14-dev) ;;
    --models) PACKAGES+=(gmsh) ;;
    --bench) PACKAGES+=(gmt) ;;
    --cholmod) PACKAGES+=(libsuitesparse-dev) ;;
    --petsc) PACKAGES+=(petsc-dev libopenmpi-dev openmpi-bin pkg-config) ;;
    *)
        echo "Unknown option $option (expected --fuzz, --models, --bench, --cholmod or --petsc)" >&2
        exit 2
        ;;
    esac
done

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null |
        grep -q "install ok installed"; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing missing packages: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
