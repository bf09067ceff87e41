import { describe, expect, it } from 'vitest';
import { detailsHref, executionHref, queryArn } from './stepfunctions';

const machine = (name: string) => `arn:aws:states:us-east-1:123456789012:stateMachine:${name}`;
const execution = (machineName: string, name: string) => `arn:aws:states:us-east-1:123456789012:execution:${machineName}:${name}`;
/** The ARN the page reads from a link, once the web view has resolved it. */
const readBack = (href: string) => queryArn(new URL(href, 'http://app.local/stepfunctions'));

describe('the addresses of a state machine and an execution', () => {
  it.each([
    ['a plain name', machine('orders'), execution('orders', 'run-1')],
    ['names with "+"', machine('a+b'), execution('a+b', 'x+y+z')],
    ['names with "=", "." and "_"', machine('v=1.0_x'), execution('v=1.0_x', '..')],
    ['names beyond ASCII', machine('zählung'), execution('zählung', 'läuft')]
  ])('read back as the ARN for %s', (_case, machineArn, executionArn) => {
    expect(readBack(detailsHref(machineArn))).toBe(machineArn);
    expect(readBack(executionHref(executionArn))).toBe(executionArn);
  });

  it('reads an address written with the ARN unencoded, "+" and all', () => {
    expect(readBack(`/stepfunctions/details?id=${machine('a+b')}`)).toBe(machine('a+b'));
    expect(readBack(`/stepfunctions/execution?x=1&id=${execution('a+b', 'c')}`)).toBe(execution('a+b', 'c'));
  });

  it('reads no ARN from an address without one', () => {
    expect(readBack('/stepfunctions/details')).toBe('');
    expect(readBack('/stepfunctions/details?id=')).toBe('');
  });
});
