"""Renders the panel hardware in Cycles: knob cap, key switch and the launch button.

usage: blender -b -t 4 -P blender_parts.py -- PART OUT.png [STATE]
  PART  knob | keyswitch | launch  (launch takes STATE closed | open | pressed)
The images are rendered at twice their size and reduced afterwards by finish.py.
"""
import math
import os
import sys

import bmesh
import bpy
from mathutils import Vector

argv = sys.argv[sys.argv.index("--") + 1:]
PART, OUT = argv[0], argv[1]
STATE = argv[2] if len(argv) > 2 else "closed"

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene
scene.render.engine = "CYCLES"
scene.cycles.device = "CPU"
scene.cycles.use_denoising = False
scene.cycles.max_bounces = 8
scene.cycles.transmission_bounces = 8
scene.cycles.seed = 7
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_mode = "RGBA"
scene.render.image_settings.color_depth = "16"
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
scene.render.resolution_percentage = 100

world = bpy.data.worlds.new("w")
scene.world = world
world.use_nodes = True
world.node_tree.nodes["Background"].inputs[0].default_value = (0.32, 0.33, 0.30, 1)
world.node_tree.nodes["Background"].inputs[1].default_value = 0.35


def material(name, colour, rough, metal=0.0, spec=0.5, transmission=0.0, ior=1.45, emission=None,
             bump=None, alpha=1.0, clearcoat=0.0):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nt = m.node_tree
    p = nt.nodes["Principled BSDF"]
    p.inputs["Base Color"].default_value = (*colour, 1)
    p.inputs["Roughness"].default_value = rough
    p.inputs["Metallic"].default_value = metal
    p.inputs["Specular"].default_value = spec
    p.inputs["Transmission"].default_value = transmission
    p.inputs["IOR"].default_value = ior
    p.inputs["Clearcoat"].default_value = clearcoat
    if emission:
        p.inputs["Emission"].default_value = (*emission[0], 1)
        p.inputs["Emission Strength"].default_value = emission[1]
    if bump:
        kind, scale, strength = bump
        tc = nt.nodes.new("ShaderNodeTexCoord")
        if kind == "rings":
            tex = nt.nodes.new("ShaderNodeTexWave")
            tex.wave_type = "RINGS"
            tex.rings_direction = "Z"
            tex.inputs["Scale"].default_value = scale
            tex.inputs["Distortion"].default_value = 0.6
            nt.links.new(tc.outputs["Object"], tex.inputs["Vector"])
        else:
            tex = nt.nodes.new("ShaderNodeTexNoise")
            tex.inputs["Scale"].default_value = scale
            tex.inputs["Detail"].default_value = 8
            nt.links.new(tc.outputs["Object"], tex.inputs["Vector"])
        b = nt.nodes.new("ShaderNodeBump")
        b.inputs["Strength"].default_value = strength
        b.inputs["Distance"].default_value = 0.02
        nt.links.new(tex.outputs["Fac"], b.inputs["Height"])
        nt.links.new(b.outputs["Normal"], p.inputs["Normal"])
    return m


def worn_paint(name, colour, rough, scale=6.0, var=0.25):
    """Painted metal: colour and gloss mottled by noise, as on an old enamel panel."""
    m = material(name, colour, rough, bump=("noise", 40.0, 0.06))
    nt = m.node_tree
    p = nt.nodes["Principled BSDF"]
    tc = nt.nodes.new("ShaderNodeTexCoord")
    n = nt.nodes.new("ShaderNodeTexNoise")
    n.inputs["Scale"].default_value = scale
    n.inputs["Detail"].default_value = 6
    nt.links.new(tc.outputs["Object"], n.inputs["Vector"])
    ramp = nt.nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.elements[0].color = (*[c * (1 - var) for c in colour], 1)
    ramp.color_ramp.elements[1].color = (*[min(1, c * (1 + var)) for c in colour], 1)
    nt.links.new(n.outputs["Fac"], ramp.inputs["Fac"])
    nt.links.new(ramp.outputs["Color"], p.inputs["Base Color"])
    r2 = nt.nodes.new("ShaderNodeMapRange")
    r2.inputs["To Min"].default_value = rough * 0.7
    r2.inputs["To Max"].default_value = min(1.0, rough * 1.4)
    nt.links.new(n.outputs["Fac"], r2.inputs["Value"])
    nt.links.new(r2.outputs["Result"], p.inputs["Roughness"])
    return m


def hazard_paint():
    """Worn yellow and black diagonal bands, continuous across separate pieces."""
    m = material("hazard", (0.8, 0.6, 0.05), 0.5, bump=("noise", 60.0, 0.05))
    nt = m.node_tree
    p = nt.nodes["Principled BSDF"]
    geo = nt.nodes.new("ShaderNodeNewGeometry")
    sep = nt.nodes.new("ShaderNodeSeparateXYZ")
    nt.links.new(geo.outputs["Position"], sep.inputs[0])
    add = nt.nodes.new("ShaderNodeMath")
    add.operation = "ADD"
    nt.links.new(sep.outputs[0], add.inputs[0])
    nt.links.new(sep.outputs[1], add.inputs[1])
    mul = nt.nodes.new("ShaderNodeMath")
    mul.operation = "MULTIPLY"
    mul.inputs[1].default_value = 11.0
    nt.links.new(add.outputs[0], mul.inputs[0])
    fr = nt.nodes.new("ShaderNodeMath")
    fr.operation = "FRACT"
    nt.links.new(mul.outputs[0], fr.inputs[0])
    ramp = nt.nodes.new("ShaderNodeValToRGB")
    ramp.color_ramp.interpolation = "CONSTANT"
    ramp.color_ramp.elements[0].color = (0.62, 0.42, 0.03, 1)
    ramp.color_ramp.elements[1].position = 0.5
    ramp.color_ramp.elements[1].color = (0.018, 0.018, 0.015, 1)
    nt.links.new(fr.outputs[0], ramp.inputs["Fac"])
    # wear: noise pulls the bands towards a dull, scuffed tone
    tc = nt.nodes.new("ShaderNodeTexCoord")
    n = nt.nodes.new("ShaderNodeTexNoise")
    n.inputs["Scale"].default_value = 14.0
    n.inputs["Detail"].default_value = 10
    nt.links.new(tc.outputs["Object"], n.inputs["Vector"])
    wear = nt.nodes.new("ShaderNodeMapRange")
    wear.inputs["From Min"].default_value = 0.55
    wear.inputs["From Max"].default_value = 0.75
    nt.links.new(n.outputs["Fac"], wear.inputs["Value"])
    mix = nt.nodes.new("ShaderNodeMixRGB")
    mix.inputs["Color2"].default_value = (0.16, 0.15, 0.11, 1)
    nt.links.new(wear.outputs["Result"], mix.inputs["Fac"])
    nt.links.new(ramp.outputs["Color"], mix.inputs["Color1"])
    nt.links.new(mix.outputs["Color"], p.inputs["Base Color"])
    return m


def assign(obj, mat):
    obj.data.materials.clear()
    obj.data.materials.append(mat)


def smooth(obj, angle=35):
    for poly in obj.data.polygons:
        poly.use_smooth = True
    obj.data.use_auto_smooth = True
    obj.data.auto_smooth_angle = math.radians(angle)


def bevel(obj, width, segments=3):
    mod = obj.modifiers.new("bevel", "BEVEL")
    mod.width = width
    mod.segments = segments
    mod.limit_method = "ANGLE"
    return mod


def cylinder(r, depth, z, verts=128, r2=None, name="cyl"):
    if r2 is None:
        bpy.ops.mesh.primitive_cylinder_add(vertices=verts, radius=r, depth=depth, location=(0, 0, z), end_fill_type="TRIFAN")
    else:
        bpy.ops.mesh.primitive_cone_add(vertices=verts, radius1=r, radius2=r2, depth=depth, location=(0, 0, z), end_fill_type="TRIFAN")
    o = bpy.context.active_object
    o.name = name
    return o


def box(cx, cy, cz, sx, sy, sz, name="box"):
    bpy.ops.mesh.primitive_cube_add(size=1, location=(cx, cy, cz))
    o = bpy.context.active_object
    o.scale = (sx, sy, sz)
    bpy.ops.object.transform_apply(scale=True)
    o.name = name
    return o


def area_light(loc, size, power, colour=(1, 1, 1), target=(0, 0, 0)):
    bpy.ops.object.light_add(type="AREA", location=loc)
    l = bpy.context.active_object
    l.data.size = size
    l.data.energy = power
    l.data.color = colour
    d = Vector(target) - Vector(loc)
    l.rotation_euler = d.to_track_quat("-Z", "Y").to_euler()
    return l


def ortho_camera(scale, z=10.0):
    bpy.ops.object.camera_add(location=(0, 0, z))
    cam = bpy.context.active_object
    cam.data.type = "ORTHO"
    cam.data.ortho_scale = scale
    cam.data.clip_end = 100
    scene.camera = cam
    return cam


def knurled_ring(r_in, r_out, z0, z1, ridges, depth, taper=0.0, name="knurl"):
    """A ring whose outer wall carries straight knurls (alternating radii)."""
    bm = bmesh.new()
    n = ridges * 2
    bot, top, ibot, itop = [], [], [], []
    for i in range(n):
        a = 2 * math.pi * i / n
        ro = r_out + (depth if i % 2 == 0 else -depth)
        bot.append(bm.verts.new((ro * math.sin(a), ro * math.cos(a), z0)))
        top.append(bm.verts.new(((ro - taper) * math.sin(a), (ro - taper) * math.cos(a), z1)))
        itop.append(bm.verts.new((r_in * math.sin(a), r_in * math.cos(a), z1)))
        ibot.append(bm.verts.new((r_in * math.sin(a), r_in * math.cos(a), z0)))
    for i in range(n):
        j = (i + 1) % n
        bm.faces.new((bot[i], bot[j], top[j], top[i]))
        bm.faces.new((top[i], top[j], itop[j], itop[i]))
        bm.faces.new((ibot[j], ibot[i], bot[i], bot[j]))
    me = bpy.data.meshes.new(name)
    bm.to_mesh(me)
    o = bpy.data.objects.new(name, me)
    scene.collection.objects.link(o)
    return o


# ---------------------------------------------------------------- knob cap
def build_knob():
    scene.render.film_transparent = True
    scene.render.resolution_x = scene.render.resolution_y = 640
    scene.cycles.samples = 96
    ortho_camera(2.0)
    black = material("bakelite", (0.018, 0.018, 0.017), 0.32, clearcoat=0.3, bump=("rings", 60.0, 0.04))
    alu = material("alu", (0.75, 0.74, 0.70), 0.28, metal=1.0)
    white = material("pointer", (0.92, 0.90, 0.82), 0.45)
    skirt = knurled_ring(0.5, 0.978, 0.0, 0.22, 64, 0.006, taper=0.09, name="skirt")
    assign(skirt, black)
    smooth(skirt, 20)
    collar = cylinder(0.875, 0.05, 0.245, name="collar")
    assign(collar, alu)
    bevel(collar, 0.012, 3)
    smooth(collar)
    top = cylinder(0.82, 0.16, 0.32, name="top", r2=0.76)
    assign(top, black)
    bevel(top, 0.06, 6)
    smooth(top)
    # spun aluminium centre disc
    insert = cylinder(0.27, 0.02, 0.40, name="insert")
    insert_mat = material("spun", (0.62, 0.61, 0.58), 0.25, metal=1.0, bump=("rings", 160.0, 0.08))
    assign(insert, insert_mat)
    bevel(insert, 0.008, 2)
    smooth(insert)
    # pointer: a paint-filled line from the centre disc to the rim
    p = box(0, 0.53, 0.401, 0.095, 0.42, 0.014, name="pointer")
    assign(p, white)
    bevel(p, 0.006, 2)
    area_light((-2.5, 3.0, 6.0), 4.0, 260)
    area_light((3.0, -2.0, 5.0), 5.0, 70, (0.9, 0.95, 1.0))
    area_light((0, 0, 7), 3.0, 70)


# ---------------------------------------------------------------- key switch
def build_keyswitch():
    scene.render.film_transparent = True
    scene.render.resolution_x = scene.render.resolution_y = 640
    scene.cycles.samples = int(os.environ.get("KV_SAMPLES", "128"))
    ortho_camera(2.0)
    chrome = material("chrome", (0.80, 0.80, 0.78), 0.12, metal=1.0)
    dull = material("dull", (0.55, 0.54, 0.50), 0.35, metal=1.0, bump=("noise", 80.0, 0.05))
    brass = material("brass", (0.80, 0.62, 0.34), 0.22, metal=1.0, bump=("rings", 120.0, 0.05))
    black = material("keyhead", (0.02, 0.02, 0.02), 0.38, clearcoat=0.2)
    dark = material("gap", (0.01, 0.01, 0.01), 0.8)
    # fixed nut: knurled chrome bezel
    nut = knurled_ring(0.60, 0.925, 0.0, 0.14, 60, 0.006, taper=0.06, name="nut")
    smooth(nut, 20)
    assign(nut, chrome)
    bevel(nut, 0.01, 2)
    face = cylinder(0.84, 0.04, 0.155, name="face")
    assign(face, dull)
    bevel(face, 0.015, 3)
    smooth(face)
    gap = cylinder(0.625, 0.05, 0.16, name="gap")
    assign(gap, dark)
    # the plug: turns with the key, so everything from here stays inside r = 0.62
    plug = cylinder(0.595, 0.06, 0.17, name="plug")
    assign(plug, brass)
    bevel(plug, 0.02, 3)
    smooth(plug)
    slot = box(0, 0, 0.205, 0.09, 0.62, 0.02, name="keyway")
    assign(slot, dark)
    collar = cylinder(0.2, 0.06, 0.23, name="collar")
    collar.scale = (0.75, 1.6, 1)
    assign(collar, chrome)
    bevel(collar, 0.02, 3)
    smooth(collar)
    # the key's head, standing up: seen from above as a long rounded grip
    head = box(0, 0.0, 0.34, 0.2, 0.98, 0.22, name="head")
    assign(head, black)
    bevel(head, 0.08, 6)
    smooth(head, 60)
    ridge = box(0, 0.0, 0.455, 0.05, 0.62, 0.02, name="ridge")
    assign(ridge, material("ridge", (0.05, 0.05, 0.05), 0.55))
    bevel(ridge, 0.01, 2)
    hole = cylinder(0.06, 0.05, 0.455, name="ring_hole")
    hole.location = (0, 0.36, 0.45)
    assign(hole, dull)
    area_light((-2.5, 3.0, 6.0), 4.0, 260)
    area_light((3.0, -2.0, 5.0), 5.0, 80, (0.9, 0.95, 1.0))
    area_light((0, 0, 7), 3.0, 60)


# ---------------------------------------------------------------- launch button
def build_launch(state):
    # One canvas unit = 0.01 here; the image spans 202 x 161.6 units.
    scene.render.film_transparent = False
    scene.render.resolution_x, scene.render.resolution_y = 1212, 969
    scene.cycles.samples = int(os.environ.get("KV_SAMPLES", "128"))

    def W(u, v):  # zone units (x right, y down) to world
        return (u - 101) / 100.0, (80.8 - v) / 100.0

    bpy.ops.object.camera_add(location=(0, 0, 2.02 * 100 / 36))
    cam = bpy.context.active_object
    cam.data.lens = 100
    cam.data.sensor_fit = "HORIZONTAL"
    cam.data.sensor_width = 36
    scene.camera = cam

    olive = worn_paint("plate", (0.085, 0.09, 0.045), 0.55, scale=5.0, var=0.3)
    steel = material("steel", (0.62, 0.61, 0.58), 0.3, metal=1.0, bump=("noise", 120.0, 0.05))
    dark = material("well", (0.008, 0.008, 0.007), 0.75, bump=("noise", 30.0, 0.1))
    pressed = state == "pressed"
    red = material("button", (0.75, 0.035, 0.02), 0.28, clearcoat=0.6,
                   emission=((1.0, 0.12, 0.05), 2.2 if pressed else 0.0))
    cover_m = material("cover", (0.95, 0.12, 0.08), 0.08, transmission=0.92, ior=1.5)

    # plate, with the opening cut out
    hx0, hy0 = W(34, 35)
    hx1, hy1 = W(171, 133)
    hcx, hcy = (hx0 + hx1) / 2, (hy0 + hy1) / 2
    hw, hh = hx1 - hx0, hy0 - hy1
    plate = box(0, 0, -0.04, 2.6, 2.2, 0.08, name="plate")
    cut = box(hcx, hcy, 0, hw, hh, 0.5, name="cut")
    bevel(cut, 0.06, 4)
    bpy.context.view_layer.objects.active = cut
    bpy.ops.object.modifier_apply(modifier="bevel")
    mod = plate.modifiers.new("hole", "BOOLEAN")
    mod.object = cut
    mod.operation = "DIFFERENCE"
    bpy.context.view_layer.objects.active = plate
    bpy.ops.object.modifier_apply(modifier="hole")
    bpy.data.objects.remove(cut)
    assign(plate, olive)
    well = box(hcx, hcy, -0.16, hw + 0.1, hh + 0.1, 0.1, name="well")
    assign(well, dark)
    wall = box(hcx, hcy, -0.08, hw + 0.02, hh + 0.02, 0.16, name="wall")
    assign(wall, material("wall", (0.05, 0.05, 0.045), 0.6))
    wall.scale = (1, 1, 1)
    # hazard frame: painted stripes around the opening
    stripes = []
    m = 0.12
    frame = [(hcx, hy0 + m / 2 + 0.02, hw + 2 * m + 0.04, m), (hcx, hy1 - m / 2 - 0.02, hw + 2 * m + 0.04, m),
             (hx0 - m / 2 - 0.02, hcy, m, hh + 0.04), (hx1 + m / 2 + 0.02, hcy, m, hh + 0.04)]
    stripe_m = hazard_paint()
    for (cx, cy, sx, sy) in frame:
        side = box(cx, cy, 0.001, sx, sy, 0.004, name="frame")
        bevel(side, 0.002, 1)
        assign(side, stripe_m)
    # corner rivets
    for (u, v) in ((12, 12), (190, 12), (12, 149.6), (190, 149.6)):
        x, y = W(u, v)
        sc = cylinder(0.055, 0.03, 0.01, verts=48, name="screw")
        sc.location = (x, y, 0.01)
        bevel(sc, 0.02, 4)
        smooth(sc)
        assign(sc, steel)
    # the button: a chromed bezel and a red mushroom cap
    bz = cylinder(0.40, 0.06, -0.07, name="bezel")
    bz.location = (hcx, hcy, -0.08)
    bevel(bz, 0.025, 4)
    smooth(bz)
    assign(bz, steel)
    drop = -0.045 if pressed else 0.0
    stem = cylinder(0.30, 0.12, -0.02 + drop, name="stem")
    stem.location = (hcx, hcy, -0.04 + drop)
    assign(stem, red)
    cap = cylinder(0.345, 0.09, 0.0, name="cap", r2=0.31)
    cap.location = (hcx, hcy, 0.02 + drop)
    bevel(cap, 0.04, 6)
    smooth(cap)
    assign(cap, red)
    # the hinged cover: a clear red tray hinged at the top edge of the opening
    cw, ch = hw + 0.06, hh + 0.08
    hinge_y = hy0 + 0.05
    cover = box(0, -ch / 2, 0.13, cw, ch, 0.03, name="cover")
    assign(cover, cover_m)
    parts = [cover]
    for (cx, cy, sx, sy) in ((0, -ch + 0.015, cw, 0.03), (-cw / 2 + 0.015, -ch / 2, 0.03, ch),
                             (cw / 2 - 0.015, -ch / 2, 0.03, ch)):
        wl = box(cx, cy, 0.07, sx, sy, 0.12, name="coverwall")
        assign(wl, cover_m)
        parts.append(wl)
    for o in parts:
        bevel(o, 0.01, 2)
    hinge = bpy.data.objects.new("hinge", None)
    scene.collection.objects.link(hinge)
    hinge.location = (hcx, hinge_y, 0.02)
    for o in parts:
        o.parent = hinge
    barrel = cylinder(0.035, cw * 0.8, 0, verts=48, name="barrel")
    barrel.rotation_euler = (0, math.radians(90), 0)
    barrel.location = (hcx, hinge_y + 0.02, 0.04)
    smooth(barrel)
    assign(barrel, steel)
    leaf = box(hcx, hinge_y + 0.055, 0.005, cw * 0.8, 0.05, 0.01, name="leaf")
    assign(leaf, material("leafsteel", (0.35, 0.35, 0.33), 0.4, metal=1.0))
    if state != "closed":
        hinge.rotation_euler = (math.radians(-96), 0, 0)

    area_light((-3.0, 3.8, 7.5), 4.5, 400)
    area_light((3.8, -3.0, 6.8), 6.0, 100, (0.9, 0.95, 1.0))
    area_light((0, 0.8, 9), 3.5, 90)


if PART == "knob":
    build_knob()
elif PART == "keyswitch":
    build_keyswitch()
else:
    build_launch(STATE)

import os
if os.environ.get("KV_LIST"):
    for o in scene.objects:
        if o.type == "MESH":
            ws = [o.matrix_world @ Vector(c) for c in o.bound_box]
            print("OBJ", o.name, [round(min(v[i] for v in ws), 2) for i in range(3)], [round(max(v[i] for v in ws), 2) for i in range(3)])
    sys.exit(0)
scene.render.filepath = OUT
bpy.ops.render.render(write_still=True)
