import { describe, expect, it } from 'vitest';
import { errorAsText, errorMessage } from './errors';

const named = (name: string, message: string) => Object.assign(new Error(message), { name });

describe('banner texts of failures', () => {
  it.each([
    ['a service error', named('AccessDenied', 'Access Denied'), 'Access Denied', 'AccessDenied: Access Denied'],
    ['an error without a message', named('NoSuchBucket', ''), 'NoSuchBucket', 'NoSuchBucket'],
    ['a plain Error', new Error('Could not initialize S3 client'), 'Could not initialize S3 client', 'Error: Could not initialize S3 client'],
    ['an error record that is no Error', { name: 'Throttling', message: 'Rate exceeded' }, 'Rate exceeded', 'Throttling: Rate exceeded'],
    ['a record without a name', { message: 'boom' }, 'boom', 'Error: boom'],
    ['a text', 'connection refused', 'connection refused', 'connection refused'],
    ['a number', 42, '42', '42']
  ])('%s', (_case, error, message, text) => {
    expect(errorMessage(error)).toBe(message);
    expect(errorAsText(error)).toBe(text);
  });
});
