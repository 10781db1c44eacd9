// SPDX-License-Identifier: MIT
// A 2 x 2 x 1 box with a well inside it: a polyline of three straight
// curves through four points, embedded in the volume (the mesh follows it,
// no surface bounds it). 12 points, 15 curves (12 box edges, 3 well
// segments), 6 surfaces, 1 volume. Regenerate with
// scripts/make-sample-models.sh.
SetFactory("OpenCASCADE");
DefineConstant[ size = 0.25 ];
Mesh.MeshSizeMin = size / 2;
Mesh.MeshSizeMax = size;

Box(1) = {0, 0, 0, 2, 2, 1};

p0 = newp; Point(p0) = {0.8, 0.9, 0.85};
p1 = newp; Point(p1) = {0.9, 1.0, 0.6};
p2 = newp; Point(p2) = {1.2, 1.1, 0.35};
p3 = newp; Point(p3) = {1.5, 1.0, 0.2};
c0 = newc; Line(c0) = {p0, p1};
c1 = newc; Line(c1) = {p1, p2};
c2 = newc; Line(c2) = {p2, p3};
Curve{c0, c1, c2} In Volume{1};

Physical Volume("reservoir") = {1};
Physical Curve("well") = {c0, c1, c2};
