// SPDX-License-Identifier: MIT
// The unit cube [0, 1]^3: 8 points, 12 curves, 6 surfaces, 1 volume.
// Regenerate with scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.25 ];
Mesh.MeshSizeMin = size;
Mesh.MeshSizeMax = size;

Box(1) = {0, 0, 0, 1, 1, 1};

Physical Volume("cube") = {1};
Physical Surface("bottom") = {5};
Physical Surface("top") = {6};
