'use strict';
// concurrency(n?): the threads the asynchronous functions of gifsmith/animation may use. They run
// on threads of the addon's own, apart from libuv's pool, which fs, dns, crypto and zlib keep to
// themselves. The setting is the process's: every Worker shares the same threads.
const native = require('../native').load('gifsmith_animation');
const check = require('./options');

const kMaxThreads = 1024;

// Sets the number when given (0 restores the default: the processors this process may run on,
// os.availableParallelism()); returns the number in force.
function concurrency(n) {
  if (n === undefined) return native.concurrency();
  return native.concurrency(check.integer(n, 'concurrency', 0, kMaxThreads));
}

module.exports = { concurrency };
