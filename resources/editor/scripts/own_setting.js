// A setting the page edits with commands that each answer the plug-in's whole record of it (the
// oversampling settings, the phase mode, the active preset), while earlier commands may still be
// on their way. The page shows what the user chose until the plug-in has answered the user's
// newest edit: an answer to an older edit, or to a read sent before that edit, left the plug-in
// before it had the newest one, and showing it would put the control back, so that the next
// step (a key on a select, a detail sent with the mode in force) would start from a value the
// user has left. The newest answer, or its failure, ends the wait; the plug-in's records that
// come otherwise (a load, a project restore) are taken as they come, under the user's choice
// while one waits.
//
// `said` is the plug-in's record at the start; `overlay(said, own)` shows the user's choices
// (`own`, what the edits gave, merged) over a record of the plug-in's; `onShow()` hears that what
// is shown may have changed through an edit (at once, and with its answer or failure).
export function createOwnSetting(said, { overlay = (_, own) => own, onShow = () => {} } = {}) {
  let own = null;
  let sent = 0;
  let heard = 0;
  return {
    get shown() { return own === null ? said : overlay(said, own); },
    // The plug-in's record, given outside the user's edits.
    take(record) { said = record; },
    // Sends one edit of the user's: `mine` (null when the page cannot know the result, as for a
    // step through the presets) shows at once; `send()` resolves to the plug-in's record after
    // the edit. Resolves once that record is taken and shown.
    edit(mine, send) {
      const serial = ++sent;
      const done = () => {
        if (serial === sent) own = null;
        onShow();
      };
      const answered = send().then((record) => {
        if (serial > heard) {
          heard = serial;
          said = record;
        }
        done();
      }, (error) => {
        done();
        throw error;
      });
      if (mine !== null) {
        own = own === null || typeof mine !== 'object' ? mine : { ...own, ...mine };
        onShow();
      }
      return answered;
    },
    // A read of the plug-in's record: taken unless the user edited since it was sent.
    read(send) {
      const at = sent;
      return send().then((record) => {
        if (at === sent) said = record;
      });
    },
  };
}
