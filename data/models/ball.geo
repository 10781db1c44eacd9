// SPDX-License-Identifier: MIT
// The ball of radius 1 around the origin, OpenCASCADE's sphere: 2 points
// (the poles), 3 curves (the seam from pole to pole and two degenerate
// curves of zero length, one at each pole, which Gmsh does not mesh),
// 1 surface, 1 volume. Regenerate with scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.5 ];
Mesh.MeshSizeMin = size / 2;
Mesh.MeshSizeMax = size;

Sphere(1) = {0, 0, 0, 1};

Physical Volume("ball") = {1};
