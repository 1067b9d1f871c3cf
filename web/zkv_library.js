// SPDX-License-Identifier: GPL-2.0-or-later
// Linked into the module: the wait of a running show for the page's next slice. The show's
// stack is unwound here and wound back when the page calls Module.zkvWake().
mergeInto(LibraryManager.library, {
  zkv_wait_for_page: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module['zkvWake'] = wakeUp;
    });
  },
});
