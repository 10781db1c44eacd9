// SPDX-License-Identifier: MIT
// A cone of height 1 over the disc of radius 0.5 around the origin in the
// plane z = 0, apex at (0, 0, 1), OpenCASCADE's cone: 2 points (the apex
// and one on the base circle), 3 curves (a degenerate curve of zero length
// at the apex, which Gmsh does not mesh, the seam from the base circle to
// the apex, and the base circle), 2 surfaces, 1 volume. Regenerate with
// scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.25 ];
Mesh.MeshSizeMin = size / 2;
Mesh.MeshSizeMax = size;

Cone(1) = {0, 0, 0, 0, 0, 1, 0.5, 0};

Physical Volume("cone") = {1};
