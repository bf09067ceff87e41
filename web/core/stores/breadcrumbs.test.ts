import { describe, expect, it } from 'vitest';
import { BreadcrumbStore } from './breadcrumbs.svelte';

function at(path: string) {
  const s = new BreadcrumbStore();
  s.updateFromUrl(path);
  return s;
}

describe('BreadcrumbStore.updateFromUrl', () => {
  it.each([
    ['/s3/bucket/b1/objects', { label: 'S3', href: '/s3' }, { label: '', href: '' }],
    ['/sns', { label: 'SNS', href: '/sns' }, { label: 'Topics', href: '/sns' }],
    ['/sns/subscriptions', { label: 'SNS', href: '/sns' }, { label: 'Subscriptions', href: '/sns/subscriptions' }],
    ['/ec2/instances/i-1', { label: 'EC2', href: '/ec2' }, { label: 'Instances', href: '/ec2/instances' }],
    ['/ec2', { label: 'EC2', href: '/ec2' }, { label: '', href: '' }],
    ['/cloudwatch/logsx', { label: 'CloudWatch', href: '/cloudwatch' }, { label: 'Log Groups', href: '/cloudwatch/logsx' }],
    ['/nowhere/x', { label: '', href: '' }, { label: '', href: '' }]
  ])('%s', (path, service, subservice) => {
    const s = at(path);
    expect(s.service).toEqual(service);
    expect(s.subservice).toEqual(subservice);
    expect(s.currentPath).toBe(path);
  });

  it('keeps resources whose path is a text prefix of the new path', () => {
    const s = at('/cloudwatch/logs/app');
    s.setResource('app');
    s.updateFromUrl('/cloudwatch/logs/app/stream1');
    expect(s.resources.map((r) => r.name)).toEqual(['app']);
    s.updateFromUrl('/cloudwatch/logs/app2');
    expect(s.resources.map((r) => r.name)).toEqual(['app']);
    s.updateFromUrl('/cloudwatch/logs');
    expect(s.resources).toEqual([]);
  });

  it('shows resource crumbs for an unknown service', () => {
    const s = at('/nowhere');
    s.setResource('thing', '/nowhere');
    expect(s.parts).toEqual([{ label: 'thing', href: '/nowhere' }]);
    expect(s.title).toBe('thing');
  });
});

describe('BreadcrumbStore.parts', () => {
  it('hides empty resources and those named like the tab crumb', () => {
    const s = at('/ec2/instances/i-1');
    s.setResources([{ name: 'Instances' }, { name: '' }, { name: 'i-1', href: '/ec2/instances/i-1' }]);
    expect(s.parts).toEqual([
      { label: 'EC2', href: '/ec2' },
      { label: 'Instances', href: '/ec2/instances' },
      { label: 'i-1', href: '/ec2/instances/i-1' }
    ]);
    expect(s.title).toBe('EC2 > Instances > i-1');
  });

  it('percent-decodes names, leaving invalid encodings alone', () => {
    const s = at('/cloudwatch/logs/x');
    s.setResource('%41pp');
    s.addResource('100% done', undefined, '/cloudwatch');
    expect(s.resources).toEqual([
      { name: 'App', path: '/cloudwatch/logs/x' },
      { name: '100% done', path: '/cloudwatch' }
    ]);
  });

  it('has the product name as title when the trail is empty', () => {
    expect(at('/').title).toBe('Pellmoran for AWS');
  });
});
