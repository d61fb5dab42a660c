"""Redraws the user guide's picture of the editor (resources/help/assets/brimlet_pro_controls.svg)
from the editor page as it is built: the page runs in headless Chromium against the plug-in's
browser bridge, every visible box, control and canvas is copied into the SVG, texts become
neutral bars (the guide has six languages, the picture one), and the numbered marks of the
guide's legend are placed on the parts they name.

    python3 scripts/draw_guide_controls.py --bridge 'ws://127.0.0.1:PORT/?token=…'
"""
import argparse
import json
import os
import sys
import time
from urllib.parse import quote
from xml.sax.saxutils import escape

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), '..'))
sys.path.insert(0, os.path.join(ROOT, 'resources', 'editor', 'tests', 'browser'))
from chromium import Chromium  # noqa: E402
from static_server import serve  # noqa: E402

WIDTH, HEIGHT = 1151, 658
OUTPUT = os.path.join(ROOT, 'resources', 'help', 'assets', 'brimlet_pro_controls.svg')

# The guide's legend, in its order: the part of the page each number marks.
MARKS = [
    '.presets', '.oversampling', '#settings-button', '#help-button', '[data-meter="input"]',
    '[data-param="input_gain"] .knob', '.curve-box', '.trace-box', '[data-param="ceiling"] .knob',
    '[data-param="clean_below"] .knob', '[data-param="curve"] .knob', '[data-param="soft_clip"] [role="switch"]',
    '[data-param="inflate"] .knob', '[data-param="dry_wet"] .knob', '.meters-right', '#loudness',
    '[data-param="output_gain"] .knob', '.monitor', '#status-latency',
]

COLLECT = r"""
(() => {
  const shapes = [];
  const round = (v) => Math.round(v * 10) / 10;
  const shown = (el) => {
    const style = getComputedStyle(el);
    return style.display !== 'none' && style.visibility !== 'hidden' && !el.closest('[hidden]');
  };
  const bar = (r, style, keep, text) => shapes.push({ kind: 'text', x: round(r.left), y: round(r.top),
    w: round(r.width), h: round(r.height), size: parseFloat(style.fontSize), fill: style.color,
    weight: style.fontWeight, keep, text });
  shapes.push({ kind: 'rect', x: 0, y: 0, w: innerWidth, h: innerHeight, rx: 0,
                fill: getComputedStyle(document.body).backgroundColor });
  for (const el of document.querySelectorAll('#editor *')) {
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.width < 1 || r.height < 1) continue;
    const style = getComputedStyle(el);
    const box = { x: round(r.left), y: round(r.top), w: round(r.width), h: round(r.height) };
    if (el.tagName === 'CANVAS') {
      shapes.push({ kind: 'image', ...box, href: el.toDataURL('image/png') });
      continue;
    }
    if (el.classList.contains('knob')) {
      shapes.push({ kind: 'knob', ...box, value: Number(el.getAttribute('aria-valuenow')) || 0 });
      continue;
    }
    const fill = style.backgroundColor;
    const border = parseFloat(style.borderTopWidth) > 0 && style.borderTopStyle !== 'none' ? style.borderTopColor : null;
    if ((fill && fill !== 'rgba(0, 0, 0, 0)') || border) {
      shapes.push({ kind: 'rect', ...box, rx: parseFloat(style.borderTopLeftRadius) || 0,
                    fill: fill === 'rgba(0, 0, 0, 0)' ? 'none' : fill, stroke: border });
    }
    if (el.getAttribute('role') === 'switch') {
      // The switch's thumb is drawn by its style, not by an element of its own.
      const thumb = getComputedStyle(el, '::after');
      const edge = parseFloat(style.borderTopWidth) || 0;
      shapes.push({ kind: 'rect', x: round(r.left + edge + parseFloat(thumb.left)), y: round(r.top + edge + parseFloat(thumb.top)),
                    w: parseFloat(thumb.width), h: parseFloat(thumb.height), rx: parseFloat(thumb.width) / 2,
                    fill: thumb.backgroundColor, stroke: null });
    }
    if (el.tagName === 'INPUT' && el.type === 'checkbox') {
      shapes.push({ kind: 'check', ...box, checked: el.checked });
      continue;
    }
    if (el.tagName === 'SELECT' || (el.tagName === 'INPUT' && el.type === 'text')) {
      const text = el.tagName === 'SELECT' ? (el.selectedOptions[0]?.text ?? '') : el.value;
      const size = parseFloat(style.fontSize);
      const w = Math.min(r.width - 16, text.length * size * 0.55);
      const left = el.tagName === 'SELECT' ? r.left + 8 : r.left + (r.width - w) / 2;
      bar({ left, top: r.top + (r.height - size) / 2, width: w, height: size }, style, false, text);
      continue;
    }
    for (const node of el.childNodes) {
      if (node.nodeType !== Node.TEXT_NODE || !node.textContent.trim()) continue;
      const range = document.createRange();
      range.selectNodeContents(node);
      for (const line of range.getClientRects()) bar(line, style, el.id === 'product-name', node.textContent.trim());
    }
  }
  return shapes;
})()
"""


def svg_of(shapes, marks):
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{WIDTH}" height="{HEIGHT}" '
           f'viewBox="0 0 {WIDTH} {HEIGHT}" role="img">', '<title>Brimlet Pro</title>']
    for s in shapes:
        kind = s['kind']
        if kind == 'rect':
            stroke = f' stroke="{s["stroke"]}"' if s.get('stroke') else ''
            out.append(f'<rect x="{s["x"]}" y="{s["y"]}" width="{s["w"]}" height="{s["h"]}" rx="{s["rx"]}" '
                       f'fill="{s["fill"]}"{stroke}/>')
        elif kind == 'image':
            out.append(f'<image x="{s["x"]}" y="{s["y"]}" width="{s["w"]}" height="{s["h"]}" href="{s["href"]}"/>')
        elif kind == 'knob':
            import math
            cx, cy, r = s['x'] + s['w'] / 2, s['y'] + s['h'] / 2, s['w'] / 2 - 3
            def point(fraction):
                angle = math.radians(-135 + 270 * fraction)
                return cx + r * math.sin(angle), cy - r * math.cos(angle)
            def arc(fraction, colour):
                (x0, y0), (x1, y1) = point(0), point(fraction)
                large = 1 if 270 * fraction > 180 else 0
                return (f'<path d="M{x0:.1f} {y0:.1f} A{r:.1f} {r:.1f} 0 {large} 1 {x1:.1f} {y1:.1f}" fill="none" '
                        f'stroke="{colour}" stroke-width="5"/>')
            out.append(f'<circle cx="{cx:.1f}" cy="{cy:.1f}" r="{r - 3:.1f}" fill="#262a31"/>')
            out.append(arc(1, '#2c3038'))
            if s['value'] > 0.001:
                out.append(arc(min(s['value'], 0.999), '#4fc3f7'))
        elif kind == 'check':
            colour = '#4fc3f7' if s['checked'] else '#262a31'
            out.append(f'<rect x="{s["x"]}" y="{s["y"]}" width="{s["w"]}" height="{s["h"]}" rx="3" fill="{colour}" '
                       'stroke="#5b626c"/>')
        elif kind == 'text':
            if s['keep']:
                out.append(f'<text x="{s["x"]}" y="{s["y"] + s["h"] * 0.78:.1f}" font-family="Inter, sans-serif" '
                           f'font-size="{s["size"]}" font-weight="{s["weight"]}" fill="{s["fill"]}">'
                           f'{escape(s["text"])}</text>')
            else:
                height = max(3, s['size'] * 0.5)
                y = s['y'] + (s['h'] - height) / 2
                out.append(f'<rect x="{s["x"]}" y="{y:.1f}" width="{s["w"]}" height="{height:.1f}" '
                           f'rx="{height / 2:.1f}" fill="{s["fill"]}" opacity="0.55"/>')
    for number, (x, y) in enumerate(marks, start=1):
        out.append(f'<circle cx="{x:.0f}" cy="{y:.0f}" r="13" fill="#f0a33c" stroke="#121418" stroke-width="3"/>')
        out.append(f'<text x="{x:.0f}" y="{y + 5:.0f}" text-anchor="middle" font-family="Inter, Arial, sans-serif" '
                   f'font-size="14" font-weight="700" fill="#121418">{number}</text>')
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--bridge', required=True, help='the bridge address from its connection file')
    parser.add_argument('--output', default=OUTPUT)
    args = parser.parse_args()
    base, server = serve()
    browser = Chromium(WIDTH, HEIGHT)
    try:
        browser.open(f'{base}index.html?bridge={quote(args.bridge, safe="")}')
        browser.wait_for("document.getElementById('lufs-out-m').textContent.length > 0")
        time.sleep(1.5)  # a few seconds of meters and clip trace
        # The picture shows the editor as it is once the crash-report question was answered.
        browser.evaluate("(() => { document.getElementById('consent').hidden = true;"
                         " document.getElementById('editor').classList.remove('asking');"
                         " return new Promise((r) => requestAnimationFrame(() => setTimeout(r, 200))); })()")
        shapes = browser.evaluate(COLLECT)
        marks = []
        for selector in MARKS:
            left, top, right, bottom = browser.evaluate(
                f"(() => {{ const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();"
                " return [r.left, r.top, r.right, r.bottom]; })()")
            marks.append((min(WIDTH - 14, max(14, right - 4)), min(HEIGHT - 14, max(14, top + 4))))
    finally:
        browser.close()
        server.shutdown()
    with open(args.output, 'w', encoding='utf-8') as f:
        f.write(svg_of(shapes, marks))
    print(f'wrote {args.output}')


if __name__ == '__main__':
    main()
