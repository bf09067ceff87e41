import { describe, expect, it } from 'vitest';
import { envMapOf, envRowsOf, formatLambdaDate, functionNameOf, generalSettingsOf, logGroupHref } from './functions';

describe('the environment rows', () => {
  it.each([
    ['rows in order', [{ key: 'A', value: '1' }, { key: 'B', value: '2' }], { A: '1', B: '2' }],
    ['a blank key is dropped', [{ key: '  ', value: 'lost' }, { key: '', value: 'lost too' }, { key: 'KEEP', value: 'x' }], { KEEP: 'x' }],
    ['keys are trimmed, values are not', [{ key: ' PATH ', value: ' /bin ' }], { PATH: ' /bin ' }],
    ['a later row of the same trimmed key wins', [{ key: 'FOO', value: 'first' }, { key: 'FOO ', value: 'second' }], { FOO: 'second' }],
    ['an empty value is a value', [{ key: 'EMPTY', value: '' }], { EMPTY: '' }],
    ['no rows: no variables', [], {}]
  ])('%s', (_name, rows, map) => {
    expect(envMapOf(rows)).toEqual(map);
  });

  it('are filled from the configuration in its order', () => {
    expect(envRowsOf({ Environment: { Variables: { Z: '1', A: '2' } } })).toEqual([{ key: 'Z', value: '1' }, { key: 'A', value: '2' }]);
    expect(envRowsOf({})).toEqual([]);
    expect(envRowsOf(null)).toEqual([]);
  });
});

describe('the general settings of a configuration', () => {
  it.each([
    [{ MemorySize: 512, Timeout: 30, Handler: 'app.main' }, { memory: 512, timeout: 30, handler: 'app.main' }],
    [{}, { memory: 128, timeout: 3, handler: '' }]
  ])('%o', (config, settings) => {
    expect(generalSettingsOf(config)).toEqual(settings);
  });
});

describe('the function name in a page parameter', () => {
  it.each([
    ['orders', 'orders'],
    ['arn:aws:lambda:us-east-1:123456789012:function:orders', 'orders'],
    ['arn:aws:lambda:us-east-1:123456789012:function:orders:live', 'orders'],
    ['123456789012:function:orders', 'orders'],
    ['function-with-dashes', 'function-with-dashes']
  ])('%s names %s', (param, name) => {
    expect(functionNameOf(param)).toBe(name);
  });

  it('leads to the function log group', () => {
    expect(logGroupHref('orders')).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Forders');
    expect(logGroupHref('arn:aws:lambda:us-east-1:123456789012:function:orders')).toBe('/cloudwatch/logs/%2Faws%2Flambda%2Forders');
  });
});

describe('the dates of a function', () => {
  const at = new Date(Date.UTC(2024, 4, 1, 10, 0, 0)).toLocaleString();
  it.each([
    ['the service form without a colon in the offset', '2024-05-01T10:00:00.000+0000', at],
    ['an offset with a colon', '2024-05-01T12:00:00.000+02:00', at],
    ['UTC with Z', '2024-05-01T10:00:00Z', at],
    ['a text that is no date', 'yesterday', 'yesterday'],
    ['nothing', undefined, '']
  ])('%s', (_name, value, text) => {
    expect(formatLambdaDate(value)).toBe(text);
  });
});
