'use strict';
// The animation layer for the commands that need it, with a plain message while a build of
// this package lacks it.
function animation() {
  try {
    return require('gifsmith/animation');
  } catch (e) {
    if (e.code !== 'MODULE_NOT_FOUND' && e.code !== 'ERR_PACKAGE_PATH_NOT_EXPORTED') throw e;
    throw new Error('this build of gifsmith has no gifsmith/animation, which this command needs');
  }
}
module.exports = { animation };
