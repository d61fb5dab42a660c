// A canvas double that keeps the colour of every pixel, for comparing what ends up on screen.
export function pixelCanvas(width, height) {
  const pixels = new Array(width * height).fill('');
  let painted = 0;
  const ctx = {
    fillStyle: '', font: '', textAlign: '', textBaseline: '',
    fillText() {},
    fillRect(x, y, w, h) {
      const x0 = Math.max(0, Math.round(x));
      const y0 = Math.max(0, Math.round(y));
      const x1 = Math.min(width, Math.round(x + w));
      const y1 = Math.min(height, Math.round(y + h));
      for (let j = y0; j < y1; j += 1) for (let i = x0; i < x1; i += 1) pixels[j * width + i] = ctx.fillStyle;
      painted += Math.max(0, x1 - x0) * Math.max(0, y1 - y0);
    },
  };
  return { ctx, pixels, takePainted() { const p = painted; painted = 0; return p; } };
}
