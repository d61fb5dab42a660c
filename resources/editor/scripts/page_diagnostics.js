// The page diagnostics, as the page's scripts reach them. The object is made by the first inline
// script of index.html, `window.__brimletPageDiagnostics` (send(event), reportError(error)), so
// that a page whose scripts fail to load still reports how far it got; this module is the one
// place the scripts read it from. main.js sends "script" when it starts to run and "rendered"
// once the page shows its values, and reports the errors its start does not handle itself.
export const diagnostics = window.__brimletPageDiagnostics;
