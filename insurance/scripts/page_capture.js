// The diagnostic capture: every table of the current page (its own cells'
// texts) and the rows mapped to the wanted columns the host puts in
// __tamsuYibaoWanted, as JSON text.
(function () {
  'use strict';
  var kit = TamsuYibaoKit;
  var wanted = window.__tamsuYibaoWanted || [];
  var tables = [];
  try { tables = kit.tablesOf(document, true, []); } catch (e) {}
  return JSON.stringify({ tables: tables, mapped: kit.mapTables(tables, wanted), url: location.href });
})();
