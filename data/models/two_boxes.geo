// SPDX-License-Identifier: MIT
// Two unit boxes side by side along x, [0, 1] x [0, 1]^2 and [1, 2] x
// [0, 1]^2, made conformal by BooleanFragments: 12 points, 20 curves,
// 11 surfaces (one of them, x = 1, shared by both volumes), 2 volumes.
// Regenerate with scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.25 ];
Mesh.MeshSizeMin = size;
Mesh.MeshSizeMax = size;

Box(1) = {0, 0, 0, 1, 1, 1};
Box(2) = {1, 0, 0, 1, 1, 1};
BooleanFragments{ Volume{1}; Delete; }{ Volume{2}; Delete; }

Physical Volume("left") = {1};
Physical Volume("right") = {2};
