// The texts of the editor that do not fit their boxes: every visible element holding text whose
// content is wider or taller than its box, or which sticks out of its panel or of the window.
(() => {
  const cut = [];
  // A select shows its chosen option's text left of its arrow; the text is measured in its font.
  const measure = document.createElement('canvas').getContext('2d');
  const ARROW = 20;
  const selectCut = (el) => {
    const style = getComputedStyle(el);
    measure.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
    const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - ARROW;
    return measure.measureText(el.selectedOptions[0]?.text ?? '').width > room + 0.5;
  };
  for (const el of document.querySelectorAll('#editor *')) {
    if (el.closest('[hidden]') || getComputedStyle(el).display === 'none') continue;
    const own = [...el.childNodes].some((n) => n.nodeType === Node.TEXT_NODE && n.textContent.trim());
    const field = el.tagName === 'INPUT' && el.type === 'text';
    if (!own && !field && el.tagName !== 'SELECT') continue;
    const r = el.getBoundingClientRect();
    const panel = el.closest('.column, .centre')?.getBoundingClientRect();
    const text = field ? el.value : (el.tagName === 'SELECT' ? el.selectedOptions[0]?.text : el.textContent.trim());
    if (el.scrollWidth > el.clientWidth + 1 || el.scrollHeight > el.clientHeight + 2
        || (el.tagName === 'SELECT' && selectCut(el))
        || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5
        || (panel && (r.left < panel.left - 0.5 || r.right > panel.right + 0.5))) {
      cut.push(text);
    }
  }
  return cut;
})()
