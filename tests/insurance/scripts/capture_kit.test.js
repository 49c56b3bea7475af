// The capture scripts' matching rules, without a browser.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const path = require('node:path');
const kit = require(path.join(process.env.TAMSU_SCRIPTS_DIR || path.join(__dirname, '../../../insurance/scripts'),
  'capture_kit.js'));

test('header scores rank exact, prefix, contained and partial headers', () => {
  const cases = [
    ['人员参保状态', '人员参保状态', 1006],
    ['人员参保状态（当前）', '人员参保状态', 506],
    ['当前人员参保状态', '人员参保状态', 306],
    ['参保状态', '人员参保状态', 104],
    ['人员', '人员参保状态', 202],
    ['人', '人员参保状态', -1],
    ['', '人员参保状态', -1],
    ['缴费时间', '人员参保状态', -1],
    [' 参保 单位 ', '参保单位', 1004],
  ];
  for (const [header, wanted, score] of cases) assert.strictEqual(kit.headerMatchScore(header, wanted), score, header);
});

test('exact headers are claimed before fuzzy ones, longest wanted first', () => {
  const wanted = ['险种名称', '人员参保状态', '参保单位编号', '参保单位'];
  assert.deepStrictEqual(kit.buildColumnIndex(['参保单位', '参保单位编号', '人员参保状态（当前）', '险种名称'], wanted),
    [3, 2, 1, 0]);
  assert.deepStrictEqual(kit.buildColumnIndex(['参保单位编号', '参保单位', '险种'], wanted), [2, -1, 0, 1]);
  // A short name never takes the longer column whose own name is wanted.
  assert.deepStrictEqual(kit.buildColumnIndex(['参保单位编号'], ['参保单位', '参保单位编号']), [-1, 0]);
  // Each page column serves one wanted column.
  assert.deepStrictEqual(kit.buildColumnIndex(['参保状态'], ['人员参保状态', '参保状态']), [-1, 0]);
  assert.deepStrictEqual(kit.buildColumnIndex(['单位名称（全称）', '单位名称'], ['单位名称']), [1]);
});

test('the table serving most columns is mapped and empty rows dropped', () => {
  const wanted = ['单位名称', '参保状态'];
  const tables = [
    { headers: ['姓名'], rows: [['张三']] },
    { headers: ['单位名称', '参保状态'], rows: [['塔穗村', '正常参保'], ['', ' '], ['乙', '暂停']] },
    { headers: ['单位名称', '参保状态'], rows: [['不取', '正常']] },
  ];
  assert.deepStrictEqual(kit.mapTables(tables, wanted), [
    { 单位名称: '塔穗村', 参保状态: '正常参保' },
    { 单位名称: '乙', 参保状态: '暂停' },
  ]);
  assert.deepStrictEqual(kit.mapTables([{ headers: ['姓名'], rows: [['x']] }], wanted), []);
  assert.deepStrictEqual(kit.mapTables([{ headers: ['参保状态', '单位名称'], rows: [['正常']] }], wanted),
    [{ 单位名称: '', 参保状态: '正常' }]);
});

test('identity-number labels', () => {
  for (const yes of ['身份证号码', '* 证件号码：', '身份证号:', '证件号', '身份证号码（必填）', '＊证件号码'])
    assert.ok(kit.isIdLabel(yes), yes);
  for (const no of ['证件类型', '证件号码证件类型', '姓名', '身份证', '号码', '证件号码类型证件类型'])
    assert.ok(!kit.isIdLabel(no), no);
});

test('normal insurance states', () => {
  for (const yes of ['正常参保', ' 正常 ', '参保正常']) assert.ok(kit.isNormalStatus(yes), yes);
  for (const no of ['', '暂停参保', '正常（暂停）', '终止参保', '   ']) assert.ok(!kit.isNormalStatus(no), no);
});
