#!/usr/bin/env node
'use strict';
// The gifsmith command: picks the command module, prints help and version, and turns every
// failure into one line on stderr (exit status 2 for a wrong command line, 1 for the rest).
const { UsageError } = require('./cli');

const commands = {
  encode: './commands/encode',
  frames: './commands/frames',
  optimize: './commands/optimize',
  resize: './commands/resize',
  crop: './commands/crop',
  edit: './commands/edit',
  info: './commands/info',
  demo: './commands/demo',
};

function usage() {
  const lines = Object.entries(commands).map(
    ([name, file]) => `  ${name.padEnd(10)} ${require(file).summary}`,
  );
  return `Usage: gifsmith <command> [arguments]

Commands:
${lines.join('\n')}

Options:
  -h, --help      show this help (gifsmith <command> --help: that command's)
  -v, --version   show the version`;
}

async function main(argv) {
  const [name, ...rest] = argv;
  if (name === '-h' || name === '--help' || name === 'help') {
    console.log(usage());
    return 0;
  }
  if (name === '-v' || name === '--version') {
    console.log(require('../package.json').version);
    return 0;
  }
  if (!name || !Object.hasOwn(commands, name)) {
    console.error(name ? `gifsmith: unknown command '${name}' (see gifsmith --help)` : usage());
    return 2;
  }
  const command = require(commands[name]);
  try {
    if (rest.includes('--help') || rest.includes('-h')) {
      console.log(command.usage);
      return 0;
    }
    return (await command.run(rest)) ?? 0;
  } catch (e) {
    if (e instanceof UsageError) {
      console.error(`gifsmith ${name}: ${e.message} (see gifsmith ${name} --help)`);
      return 2;
    }
    console.error(`gifsmith ${name}: ${String(e.message || e).split('\n')[0]}`);
    return 1;
  }
}

main(process.argv.slice(2)).then((status) => {
  process.exitCode = status;
});
