// The H5 cashier's script bridge. The application evaluates it after every finished page load.
// Pages register listeners the application can ask about and call ("h5PageFinished",
// "h5BackAction"), answer the back tap themselves through setBackHandler, and send messages to the
// application as navigations to "zorarejsbridge://<name>?<pairs>". Pages that load before the bridge
// wait for the "ZorareJSBridgeReady" event on the document.
(function () {
  if (window.ZorareJSBridge) return;
  var listeners = {};
  var backHandler = null;
  var callbackId = 0;

  function query(params) {
    var pairs = [];
    for (var key in params) {
      if (Object.prototype.hasOwnProperty.call(params, key))
        pairs.push(encodeURIComponent(key) + '=' + encodeURIComponent(String(params[key])));
    }
    return pairs.join('&');
  }

  function send(url) {
    window.location.href = url;
  }

  window.ZorareJSBridge = {
    addListener: function (name, listener) {
      (listeners[name] = listeners[name] || []).push(listener);
    },
    removeListener: function (name) {
      delete listeners[name];
    },
    hasListener: function (name) {
      return !!(listeners[name] && listeners[name].length);
    },
    callListener: function (name) {
      (listeners[name] || []).slice().forEach(function (listener) { listener(); });
    },
    // A message with named parameters: call('setTitle', {title: 'Pay'}).
    call: function (name, params) {
      var text = query(params || {});
      send('zorarejsbridge://' + name + (text ? '?' + text : ''));
    },
    // A native function with a data object: callNative('pushWindow', {url: 'https://...'}).
    callNative: function (func, data) {
      callbackId += 1;
      send('zorarejsbridge://callNativeFunc?func=' + func + '&cbId=' + callbackId + '&data=' +
           encodeURIComponent(JSON.stringify(data || {})));
    },
    // The page's own answer to the back tap: a handler that returns true handled it.
    setBackHandler: function (handler) {
      backHandler = handler;
    }
  };

  window.zorarejsbridgeH5BackAction = function () {
    return !!(backHandler && backHandler() === true);
  };

  var ready = document.createEvent('Event');
  ready.initEvent('ZorareJSBridgeReady', false, false);
  document.dispatchEvent(ready);
})();
