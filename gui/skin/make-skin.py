#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the wizard's button artwork and skin.qrc from one table of icons and one of states.

Each icon is drawn once below; the button shapes and state colours are drawn once too. The
SVG files are generated and committed so the build needs no Python; run this script again
after changing an icon or a colour:  python3 gui/skin/make-skin.py
Hand-drawn files (backgrounds, application icon, scan animation) are listed in HAND_DRAWN.
Only SVG Tiny 1.2 features are used, because Qt's SVG renderer supports nothing more.
"""
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Compact button icons on a 24x24 grid, drawn in the colour {ink}.
STROKE = 'fill="none" stroke="{ink}" stroke-width="2.2" stroke-linecap="round" stroke-linejoin="round"'
ICONS = {
    "next": f'<path {STROKE} d="M5 12h13M13 6l6 6-6 6"/>',
    "back": f'<path {STROKE} d="M19 12H6M11 6l-6 6 6 6"/>',
    "home": f'<path {STROKE} d="M3 11.5 12 4l9 7.5M5.5 10v10h5v-6h3v6h5V10"/>',
    "find": f'<circle {STROKE} cx="10.5" cy="10.5" r="6"/><path {STROKE} d="M15 15l5.5 5.5"/>',
    "help": f'<circle {STROKE} cx="12" cy="12" r="9"/>'
            f'<path {STROKE} d="M9.3 9.4a2.8 2.8 0 1 1 3.9 2.6c-.8.4-1.2 1-1.2 1.8v.6"/>'
            '<circle fill="{ink}" cx="12" cy="17.3" r="1.3"/>',
    "tools": f'<path {STROKE} d="M14.7 3.8a5 5 0 0 0-4.3 6.9L3.8 17.3a2 2 0 0 0 2.9 2.9l6.6-6.6'
             'a5 5 0 0 0 6.9-4.3l-3 3-3.1-.6-.6-3.1z"/>',
    "pause": '<rect fill="{ink}" x="6" y="4.5" width="4.2" height="15" rx="1.2"/>'
             '<rect fill="{ink}" x="13.8" y="4.5" width="4.2" height="15" rx="1.2"/>',
    "resume": '<path fill="{ink}" stroke="{ink}" stroke-width="1.5" stroke-linejoin="round" d="M7.5 4.8 19 12 7.5 19.2z"/>',
    "stop": '<rect fill="{ink}" x="6" y="6" width="12" height="12" rx="2"/>',
    "save": f'<path {STROKE} d="M12 3.5v11M7.5 10l4.5 4.5 4.5-4.5M4 15.5v3.5a1.5 1.5 0 0 0 1.5 1.5h13'
            'a1.5 1.5 0 0 0 1.5-1.5v-3.5"/>',
}

# Colour roles: gradient top, gradient bottom, border.
ROLES = {
    "primary": ("#3A9BE6", "#1F6FC0", "#185A9E"),
    "neutral": ("#6F8196", "#4B5B6E", "#3D4A5A"),
    "danger": ("#E8685E", "#C6403A", "#A3332E"),
}
HOVER = {
    "primary": ("#5BB1F0", "#2B82D6", "#1F6FC0"),
    "neutral": ("#8797AA", "#5B6D82", "#4B5B6E"),
    "danger": ("#F08077", "#D5524B", "#B33A34"),
}
DISABLED = ("#B4BCC5", "#959EA8", "#88919B")

# key prefix -> (file stem, icon, role)
COMPACT = {
    "IDP_PNG_NEXT": ("next", "primary"),
    "IDP_PNG_BACK": ("back", "neutral"),
    "IDP_PNG_HOME": ("home", "neutral"),
    "IDP_PNG_FIND": ("find", "primary"),
    "IDP_PNG_HELP": ("help", "neutral"),
    "IDP_PNG_TOOLS": ("tools", "neutral"),
    "IDP_PNG_PAUSE": ("pause", "neutral"),
    "IDP_PNG_RESUME": ("resume", "primary"),
    "IDP_PNG_STOP": ("stop", "danger"),
    "IDP_PNG_SAVE": ("save", "primary"),
}


def compact_button(icon, state, role):
    if state == "disabled":
        top, bottom, border = DISABLED
        ink, opacity = "#EEF1F4", "0.6"
    else:
        top, bottom, border = (HOVER if state == "hover" else ROLES)[role]
        ink, opacity = "#FFFFFF", "1"
    ring = ('<rect x="1.5" y="1.5" width="93" height="29" rx="7.5" fill="none" stroke="#FFFFFF" '
            'stroke-opacity="0.55" stroke-width="1"/>' if state == "hover" else "")
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="96" height="32" viewBox="0 0 96 32">
<defs><linearGradient id="g" x1="0" y1="0" x2="0" y2="1"><stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient></defs>
<g opacity="{opacity}">
<rect x="0.5" y="0.5" width="95" height="31" rx="8" fill="url(#g)" stroke="{border}"/>
<path d="M8 1.5h80a6.5 6.5 0 0 1 6.5 6.5v2H1.5V8A6.5 6.5 0 0 1 8 1.5z" fill="#FFFFFF" fill-opacity="0.12"/>
{ring}
<g transform="translate(36 4)">{ICONS[icon].format(ink=ink)}</g>
</g>
</svg>
'''


# Mode tiles, 220x160. The icon sits top-left in a 64x64 box; the Qt code draws the texts
# in white: the title right of the icon, the description below it (see README.md).
TILES = {
    "IDP_PNG_QUICKSCAN": ("tile-deleted", ("#3E9CEB", "#1C62B6"), ("#58AEF2", "#2573C9")),
    "IDP_PNG_ADVANCEDSCAN": ("tile-formatted", ("#22B3A6", "#0E7885"), ("#3CC6B8", "#138A95")),
    "IDP_PNG_EXHAUSTIVESCAN": ("tile-advanced", ("#7A67DA", "#4936A6"), ("#8F7EE6", "#5845BA")),
}

TILE_ICONS = {
    # A photo sheet with its corner folded and a restore badge.
    "tile-deleted": '''
<path d="M10 2h24l14 14v40a4 4 0 0 1-4 4H10a4 4 0 0 1-4-4V6a4 4 0 0 1 4-4z" fill="#FFFFFF"/>
<path d="M34 2v11a3 3 0 0 0 3 3h11z" fill="{soft}"/>
<rect x="12" y="22" width="30" height="24" rx="2" fill="{accent}" fill-opacity="0.16"/>
<path d="M12 46l10-13 7 8 5-5 8 10z" fill="{accent}"/>
<circle cx="35" cy="28" r="3.2" fill="#F5A623"/>
<circle cx="47" cy="47" r="14" fill="#F5A623" stroke="#FFFFFF" stroke-width="3"/>
<path d="M41 44h8a4.5 4.5 0 0 1 0 9h-4" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>
<path d="M44.5 40 40.5 44l4 4" fill="none" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round" stroke-linejoin="round"/>''',
    # A drive with two folders standing on it.
    "tile-formatted": '''
<path d="M6 14a3 3 0 0 1 3-3h8l3 3h11a3 3 0 0 1 3 3v16H6z" fill="#FFD45C"/>
<path d="M6 19h28v14H6z" fill="#FFC233"/>
<path d="M28 8a3 3 0 0 1 3-3h8l3 3h11a3 3 0 0 1 3 3v22H28z" fill="#FFE08A"/>
<path d="M28 13h28v20H28z" fill="#FFCB45"/>
<rect x="4" y="34" width="56" height="22" rx="5" fill="#FFFFFF"/>
<rect x="4" y="34" width="56" height="6" rx="3" fill="{soft}"/>
<path d="M11 49h22" stroke="{accent}" stroke-width="3" stroke-linecap="round"/>
<circle cx="50" cy="48" r="3" fill="#38D27A"/>''',
    # A magnifier over a grid of sectors, the ones under the lens found.
    "tile-advanced": "".join(
        f'<rect x="{2 + 13 * c}" y="{3 + 13 * r}" width="10" height="10" rx="2" fill="#FFD45C"/>'
        if (c, r) in ((2, 1), (3, 1), (2, 2)) else
        f'<rect x="{2 + 13 * c}" y="{3 + 13 * r}" width="10" height="10" rx="2" fill="#FFFFFF" fill-opacity="0.35"/>'
        for r in range(4) for c in range(5)) + '''
<circle cx="35" cy="29" r="14" fill="#FFFFFF" fill-opacity="0.12" stroke="#FFFFFF" stroke-width="4.5"/>
<path d="M45 39 57 51" stroke="#FFFFFF" stroke-width="7" stroke-linecap="round"/>''',
}


def tile(stem, state, colours, hover):
    top, bottom = hover if state == "hover" else colours
    accent = colours[1]
    if state == "disabled":
        top, bottom, accent = "#A9B1BA", "#838C97", "#838C97"
    opacity = "0.6" if state == "disabled" else "1"
    ring = ('<rect x="2" y="2" width="216" height="156" rx="13" fill="none" stroke="#FFFFFF" '
            'stroke-opacity="0.75" stroke-width="2"/>' if state == "hover" else "")
    icon = TILE_ICONS[stem].format(accent=accent, soft="#D6E4F2")
    return f'''<svg xmlns="http://www.w3.org/2000/svg" version="1.2" baseProfile="tiny" width="220" height="160" viewBox="0 0 220 160">
<defs><linearGradient id="g" x1="0" y1="0" x2="1" y2="1"><stop offset="0" stop-color="{top}"/><stop offset="1" stop-color="{bottom}"/></linearGradient></defs>
<g opacity="{opacity}">
<rect x="0.5" y="0.5" width="219" height="159" rx="14" fill="url(#g)" stroke="{bottom}"/>
<circle cx="214" cy="166" r="46" fill="#FFFFFF" fill-opacity="0.07"/>
{ring}
<g transform="translate(14 12)">{icon}
</g>
</g>
</svg>
'''


HAND_DRAWN = {
    "IDP_PNG_DIALOG_BACKGROUND": "background-main.svg",
    "IDP_PNG_ABOUTDLGBKGRND": "background-about.svg",
    "IDP_PNG_DISKIMGDLGBKGRND": "background-diskimage.svg",
    "ornavel": "ornavel.svg",
    "scan-animation": "scan-animation.svg",
}


def main():
    aliases = {}
    for prefix, (icon, role) in COMPACT.items():
        for state in ("normal", "hover", "disabled"):
            (HERE / f"button-{icon}-{state}.svg").write_text(compact_button(icon, state, role))
        aliases[f"{prefix}_NORMAL"] = f"button-{icon}-normal.svg"
        aliases[f"{prefix}_HOVER"] = f"button-{icon}-hover.svg"
        aliases[f"{prefix}_SELECTED"] = f"button-{icon}-hover.svg"
        aliases[f"{prefix}_DISABLED"] = f"button-{icon}-disabled.svg"
    for prefix, (stem, colours, hover) in TILES.items():
        for state in ("normal", "hover", "disabled"):
            (HERE / f"{stem}-{state}.svg").write_text(tile(stem, state, colours, hover))
        aliases[f"{prefix}_NORMAL"] = f"{stem}-normal.svg"
        aliases[f"{prefix}_HOVER"] = f"{stem}-hover.svg"
        aliases[f"{prefix}_SELECTED"] = f"{stem}-hover.svg"
        aliases[f"{prefix}_DISABLED"] = f"{stem}-disabled.svg"
    aliases.update(HAND_DRAWN)
    lines = ['<!DOCTYPE RCC>', '<!-- Written by make-skin.py; each file is reached by its key. -->',
             '<RCC version="1.0">', '<qresource prefix="/skin">']
    lines += [f'    <file alias="{key}">{name}</file>' for key, name in sorted(aliases.items())]
    lines += ['</qresource>', '</RCC>', '']
    (HERE / "skin.qrc").write_text("\n".join(lines))


if __name__ == "__main__":
    main()
