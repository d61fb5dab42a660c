// A plug-in double for the device commands: answers each command type with a canned reply, or
// with what a function of the command gives (an Error stands for a failure, answered with its
// message as the plug-in's error text), and records the commands in the order they arrived.
// With `manual`, every answer waits until `answerNext()` gives the oldest one waiting.
export function fakePlugin(answers, { manual = false } = {}) {
  const sent = [];
  const waiting = [];
  const invoke = (name, args) => {
    if (name !== 'execute_device_command') return Promise.reject(`Command not found: ${name}`);
    const command = args.request.command;
    sent.push(command);
    const canned = answers[command.type];
    const answer = typeof canned === 'function' ? canned(command) : canned;
    const reply = () => (answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve({ ok: true, result: answer }));
    if (!manual) return reply();
    return new Promise((resolve) => waiting.push(() => resolve(reply())));
  };
  const idle = () => new Promise((resolve) => setImmediate(resolve));
  // Answers the oldest command waiting; false when none was.
  const answerNext = async () => {
    await idle();
    if (!waiting.length) return false;
    waiting.shift()();
    await idle();
    return true;
  };
  return { invoke, sent, answerNext };
}
