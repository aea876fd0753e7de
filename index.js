'use strict';
// Loads the native addon and re-exports it unchanged.
module.exports = require('./lib/native').load('gifsmith');
