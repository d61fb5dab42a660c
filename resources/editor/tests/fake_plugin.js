// A plug-in double for the device commands: answers each command type with a canned reply (an
// Error stands for a failure, answered with its message as the plug-in's error text) and records
// the commands in the order they arrived.
export function fakePlugin(answers) {
  const sent = [];
  const invoke = (name, args) => {
    if (name !== 'execute_device_command') return Promise.reject(`Command not found: ${name}`);
    const command = args.request.command;
    sent.push(command);
    const answer = answers[command.type];
    return answer instanceof Error ? Promise.reject(answer.message) : Promise.resolve({ ok: true, result: answer });
  };
  return { invoke, sent };
}
