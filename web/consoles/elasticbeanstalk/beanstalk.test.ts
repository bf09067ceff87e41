import { describe, expect, it } from 'vitest';
import { namedParam } from '$lib/links/names';
import {
  actionQuestion,
  applicationHref,
  bundleFileName,
  endpointHref,
  environmentHealthText,
  environmentHref,
  environmentQuery,
  environmentStatusText,
  healthName,
  listDate,
  platformName,
  splitVersionId,
  versionCrumb,
  versionHref,
  versionStatusText
} from './beanstalk';

describe('cell texts', () => {
  it.each([
    ['Ready', '🟢 Ready'],
    ['Updating', '🟠 Updating'],
    ['Terminated', '🟠 Terminated']
  ])('environment status %s', (status, text) => expect(environmentStatusText(status)).toBe(text));

  it.each([
    ['Green', '🟢 Green'],
    ['Yellow', '🟡 Yellow'],
    ['Red', '🔴 Red'],
    ['Grey', '⚪ Grey'],
    ['', '⚪ Unknown'],
    [undefined, '⚪ Unknown']
  ])('environment health %s', (health, text) => expect(environmentHealthText(health)).toBe(text));

  it.each([
    ['Processed', '🟢 Processed'],
    ['Unprocessed', '🟠 Unprocessed'],
    ['Failed', '🟠 Failed']
  ])('version status %s', (status, text) => expect(versionStatusText(status)).toBe(text));

  it('writes list dates in local time and leaves missing ones empty', () => {
    const d = new Date('2024-01-02T03:04:05Z');
    expect(listDate(d)).toBe(d.toLocaleString());
    expect(listDate(undefined)).toBe('');
  });

  it.each([
    ['arn:aws:elasticbeanstalk:us-east-1::platform/Node.js 18 running on 64bit Amazon Linux 2023/6.1.0', '6.1.0'],
    ['no-slash', 'no-slash'],
    [undefined, '-']
  ])('platform of %s', (arn, name) => expect(platformName(arn)).toBe(name));

  it.each([
    ['https://shop.example.com', 'https://shop.example.com'],
    ['http://shop.example.com', 'http://shop.example.com'],
    ['shop.us-east-1.elasticbeanstalk.com', 'http://shop.us-east-1.elasticbeanstalk.com']
  ])('endpoint %s links to %s', (url, href) => expect(endpointHref(url)).toBe(href));

  it.each([
    [1.4, 'Ok'],
    [0, 'Unknown'],
    [2.6, 'Warning'],
    [6, 'Pending'],
    [7, '7.0'],
    [6.5, '6.5'],
    [-1, '-1.0']
  ])('health average %s reads %s', (value, text) => expect(healthName(value)).toBe(text));
});

describe('links and ids', () => {
  it('links an environment by its id, or by its name without one', () => {
    expect(environmentHref({ EnvironmentId: 'e-abc123', EnvironmentName: 'shop-prod' })).toBe('/elasticbeanstalk/environment/e-abc123');
    expect(environmentHref({ EnvironmentName: 'shop prod/1' })).toBe('/elasticbeanstalk/environment/shop%20prod%2F1');
  });

  it.each(['shop', 'my app', '.', '..', '100% a/b', 'x?y#z'])('opens the application %j by its own name', (name) => {
    const url = new URL(applicationHref(name), 'http://app.local/elasticbeanstalk');
    expect(url.pathname.startsWith('/elasticbeanstalk/application/')).toBe(true);
    expect(namedParam(url, decodeURIComponent(url.pathname.split('/')[3]))).toBe(name);
  });

  it('encodes a version id as one path segment and splits it back at "::"', () => {
    const href = versionHref('my app', 'v1/2');
    expect(href).toBe('/elasticbeanstalk/versions/my%20app%3A%3Av1%2F2');
    const id = decodeURIComponent(href.slice('/elasticbeanstalk/versions/'.length));
    expect(splitVersionId(id)).toEqual({ application: 'my app', label: 'v1/2' });
  });

  it.each([
    ['shop::v7::extra', { application: 'shop', label: 'v7' }],
    ['shop', null],
    ['shop::', null],
    ['::v7', null]
  ])('splits %s', (id, parts) => expect(splitVersionId(id)).toEqual(parts));

  it.each([
    ['shop::v7', 'v7'],
    ['shop', 'shop'],
    ['shop::', 'shop::']
  ])('names version %s in the header as %s', (id, crumb) => expect(versionCrumb(id)).toBe(crumb));

  it.each([
    ['apps/shop/v7.zip', 'v7.zip'],
    ['bundle.zip', 'bundle.zip'],
    ['apps/shop/', 'source-bundle.zip']
  ])('saves the bundle %s as %s', (key, name) => expect(bundleFileName(key)).toBe(name));

  it('looks an id beginning with "e-" up as an environment id, anything else as a name', () => {
    expect(environmentQuery('e-abc123')).toEqual({ EnvironmentIds: ['e-abc123'] });
    expect(environmentQuery('shop-prod')).toEqual({ EnvironmentNames: ['shop-prod'] });
    expect(environmentQuery('e-commerce')).toEqual({ EnvironmentIds: ['e-commerce'] });
  });

  it('asks its questions with the action word', () => {
    expect(actionQuestion('restart')).toBe('Are you sure you want to restart this environment?');
    expect(actionQuestion('abort')).toBe('Are you sure you want to abort this environment?');
  });
});
