# SPDX-License-Identifier: MIT
"""Loads a BRep model and prints its components and their relations.

The model is a Gmsh .msh file (MSH 4.1) or a native .qn_brep file; by default
the box with a cylindrical hole of data/models. The script lists the blocks,
surfaces, lines and corners with their meshes and relations, follows the
unique vertex of one corner through every component that shares it, checks
that the meshes fit together, and saves the model as a VTK multiblock,
"<model>.vtm" with one .vtu file per component in the folder "<model>/", in
the current folder (open the .vtm in ParaView).

    python3.12 inspect_model.py [model.msh | model.qn_brep]
"""
import os
import sys

import openquarn as oq

DEFAULT_MODEL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                             "..", "data", "models", "box_with_hole.msh")


def names(components):
    return ", ".join(c.name() for c in components) or "-"


def line_length(mesh):
    return sum(mesh.edge_length(e) for e in range(mesh.nb_edges()))


def mesh_volume(mesh):
    return sum(mesh.polyhedron_volume(p) for p in range(mesh.nb_polyhedra()))


def print_components(brep):
    print(f"\n{brep.nb_blocks()} blocks")
    for block in brep.blocks():
        mesh = block.mesh()
        print(f"  {block.name()}: {mesh.type_name()} of {mesh.nb_polyhedra()} "
              f"polyhedra on {len(mesh)} vertices, volume {mesh_volume(mesh):.4f}")
        print(f"    bounded by {brep.nb_boundaries(block)} surfaces: "
              f"{names(brep.boundaries(block))}")
        for kind, internals in (("lines", brep.internal_lines(block)),
                                ("surfaces", brep.internal_surfaces(block))):
            if internals:
                print(f"    internal {kind}: {names(internals)}")

    print(f"\n{brep.nb_surfaces()} surfaces")
    for surface in brep.surfaces():
        mesh = surface.mesh()
        print(f"  {surface.name()}: {mesh.nb_polygons()} polygons; bounds "
              f"{names(brep.incidences(surface))}; bounded by "
              f"{brep.nb_boundaries(surface)} lines")

    print(f"\n{brep.nb_lines()} lines")
    for line in brep.lines():
        mesh = line.mesh()
        where = brep.incidences(line) or brep.embedding_blocks(line)
        relation = "bounds" if brep.incidences(line) else "inside"
        print(f"  {line.name()}: {mesh.nb_edges()} edges, length "
              f"{line_length(mesh):.4f}; ends {names(brep.boundaries(line))}; "
              f"{relation} {names(where)}")

    print(f"\n{brep.nb_corners()} corners")
    for corner in brep.corners():
        print(f"  {corner.name()} at {corner.mesh().point(0).string()}: bounds "
              f"{len(brep.incidences(corner))} lines")


def follow_a_corner(brep):
    """Every component mesh vertex at the place of the first corner."""
    corner = brep.corners()[0]
    unique_vertex = brep.unique_vertex(corner, 0)
    print(f"\nthe vertex of {corner.name()} is unique vertex {unique_vertex} of "
          f"{brep.nb_unique_vertices()}, shared by:")
    for cmv in brep.component_mesh_vertices(unique_vertex):
        component = brep.component(cmv.component_id)
        print(f"  {cmv.component_type:8} {component.name():12} vertex {cmv.vertex}")


def main():
    filename = sys.argv[1] if len(sys.argv) > 1 else DEFAULT_MODEL
    brep = oq.load_brep(filename)
    box = brep.bounding_box()
    print(f"{os.path.basename(filename)}: {brep}")
    print(f"from {box.min().string()} to {box.max().string()}")
    print_components(brep)
    if brep.nb_corners() > 0:
        follow_a_corner(brep)

    report = oq.brep_conformity_report(brep)
    if report.is_conformal():
        print("\nthe component meshes fit together (conformal)")
    else:
        print(f"\n{report.nb_issues} conformity issues, the first ones:")
        for issue in report.issues:
            print(f"  {issue}")

    output = os.path.splitext(os.path.basename(filename))[0] + ".vtm"
    oq.save_brep(brep, output)
    stem = os.path.splitext(output)[0]
    print(f"saved {output} and {brep.nb_components()} .vtu files in {stem}/")
    return 0 if report.is_conformal() else 1


if __name__ == "__main__":
    sys.exit(main())
