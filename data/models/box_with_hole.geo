// SPDX-License-Identifier: MIT
// A 2 x 2 x 1 box pierced along z by a cylindrical hole of radius 0.4:
// 10 points, 15 curves (12 box edges, 2 circles, the cylinder's seam),
// 7 surfaces (the six box faces, top and bottom holed, and the cylinder),
// 1 volume. Regenerate with scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.25 ];
Mesh.MeshSizeMin = size / 2;
Mesh.MeshSizeMax = size;

Box(1) = {0, 0, 0, 2, 2, 1};
Cylinder(2) = {1, 1, 0, 0, 0, 1, 0.4};
BooleanDifference(3) = {Volume{1}; Delete;}{Volume{2}; Delete;};

Physical Volume("box") = {3};
