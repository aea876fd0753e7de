'use strict';
// gifsmith/animation: whole animations in and out. Each area lives in its own module under
// lib/animation/; this entry gathers their exports, one line per area.
module.exports = {
  ...require('./lib/animation/decode'),
  ...require('./lib/animation/encode'),
  ...require('./lib/animation/quantize'),
  ...require('./lib/animation/png'),
  ...require('./lib/animation/transform'),
  ...require('./lib/animation/resize'),
  ...require('./lib/animation/threads'),
};
