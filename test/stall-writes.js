'use strict';
// Preloaded into a command under test (node --require): the first piece of every file written
// through fs.promises goes out, then the write stalls for ever with "stalled" on stderr, so a
// test can signal the command in the middle of a write.
const fs = require('node:fs');

const open = fs.promises.open;
fs.promises.open = async (...args) => {
  const handle = await open(...args);
  const write = handle.write.bind(handle);
  handle.write = async (...a) => {
    await write(...a);
    fs.writeSync(2, 'stalled\n');
    setInterval(() => {}, 1000);
    return new Promise(() => {});
  };
  return handle;
};
