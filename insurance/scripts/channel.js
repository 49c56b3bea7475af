// The page's end of the channel to the host, in the host's own script world
// only: messages are queued until the channel is up, then passed on as JSON
// text.
(function () {
  'use strict';
  if (window.__tamsuPost) return;
  var queue = [];
  var host = null;
  window.__tamsuPost = function (message) {
    var text = JSON.stringify(message);
    if (host) host.post(text);
    else queue.push(text);
  };
  try {
    new QWebChannel(qt.webChannelTransport, function (channel) {
      host = channel.objects.tamsuHost;
      queue.forEach(function (text) { host.post(text); });
      queue = [];
    });
  } catch (e) {}
})();
