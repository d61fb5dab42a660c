// The characters of the editor's texts that no shipped font draws. On a system without that
// language's fonts a missing glyph is drawn as the fallback box, the same picture for every
// character it stands for: each non-ASCII character of the visible texts, titles and option
// lists is drawn in the font the page gives it and compared with characters no font has.
(async () => {
  const texts = [document.getElementById('editor').innerText];
  for (const option of document.querySelectorAll('option')) texts.push(option.text);
  for (const el of document.querySelectorAll('[title], [aria-label]')) {
    texts.push(el.getAttribute('title') || '', el.getAttribute('aria-label') || '');
  }
  const characters = [...new Set(texts.join(''))].filter((c) => c > '\u007f' && c.trim());
  const size = 32;
  const canvas = document.createElement('canvas');
  canvas.width = size * 2;
  canvas.height = size * 2;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  ctx.font = `${size}px ${getComputedStyle(document.body).fontFamily}`;
  await document.fonts.load(ctx.font, characters.join(''));
  const picture = (c) => {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    ctx.fillText(c, size / 2, size * 1.5);
    return `${ctx.measureText(c).width}:${ctx.getImageData(0, 0, canvas.width, canvas.height).data.join(',')}`;
  };
  // Unassigned and private-use code points: no font draws them.
  const boxes = new Set(['\u{10FFFD}', '\u{E000}', '\u{0378}'].map(picture));
  return characters.filter((c) => boxes.has(picture(c)));
})()
