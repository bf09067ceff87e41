import {
  DescribeApplicationsCommand,
  DescribeEnvironmentsCommand,
  ElasticBeanstalkClient,
  type ApplicationDescription
} from '@aws-sdk/client-elastic-beanstalk';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/navigation', () => ({ goto: vi.fn() }));

import { goto } from '$app/navigation';
import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { breadcrumbStore } from '$lib/stores/breadcrumbs.svelte';
import ApplicationPage from './ApplicationPage.svelte';

const eb = mockClient(ElasticBeanstalkClient);
const CREATED = new Date('2024-01-10T08:00:00Z');

const shop: ApplicationDescription = { ApplicationName: 'shop app', Description: 'The web shop', DateCreated: CREATED, Versions: ['v1', 'v2', 'v3'] };

const dataRows = () => screen.getAllByRole('row').slice(1);
const cells = (row: HTMLElement) => within(row).getAllByRole('cell').map((c) => c.textContent?.trim());
const cardText = (label: string) => screen.getByRole('heading', { name: label }).parentElement?.textContent?.replace(label, '').trim();
const banner = () => document.querySelector('[data-testid="detail-scroll"]')?.previousElementSibling?.textContent?.trim();

beforeAll(() => loadClientsForTests('eb'), 60000);

beforeEach(() => {
  eb.reset();
  vi.mocked(goto).mockClear();
  signInForTests();
});

describe('the application page', () => {
  it('asks for the application and its environments at once, and shows cards and the environment table', async () => {
    eb.on(DescribeApplicationsCommand).resolves({ Applications: [shop] });
    eb.on(DescribeEnvironmentsCommand).resolves({
      Environments: [
        { EnvironmentId: 'e-prod1', EnvironmentName: 'shop-prod', Status: 'Ready', Health: 'Red' },
        { EnvironmentName: 'shop-dev', Status: 'Terminated' }
      ]
    });
    render(ApplicationPage, { id: 'shop app', path: '/elasticbeanstalk/application/shop%20app' });
    await waitFor(() => expect(dataRows()).toHaveLength(2));
    expect(eb.commandCalls(DescribeApplicationsCommand).map((c) => c.args[0].input)).toEqual([{ ApplicationNames: ['shop app'] }]);
    expect(eb.commandCalls(DescribeEnvironmentsCommand).map((c) => c.args[0].input)).toEqual([{ ApplicationName: 'shop app' }]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('shop app');
    expect([cardText('Description'), cardText('Versions'), cardText('Created'), cardText('Updated')]).toEqual([
      'The web shop',
      '3',
      CREATED.toLocaleString(),
      '-'
    ]);
    expect(screen.getByTitle('The web shop')).toBeTruthy();
    expect(screen.getAllByRole('columnheader').map((h) => h.textContent?.trim())).toEqual(['Environment Name', 'Status', 'Health']);
    expect(dataRows().map(cells)).toEqual([
      ['shop-prod', '🟢 Ready', '🔴 Red'],
      ['shop-dev', '🟠 Terminated', '⚪ Unknown']
    ]);
    await fireEvent.click(screen.getByRole('button', { name: 'shop-prod' }));
    await fireEvent.click(screen.getByRole('button', { name: 'shop-dev' }));
    expect(vi.mocked(goto).mock.calls.map((c) => c[0])).toEqual(['/elasticbeanstalk/environment/e-prod1', '/elasticbeanstalk/environment/shop-dev']);
    expect(breadcrumbStore.resources).toEqual([{ name: 'shop app', path: '/elasticbeanstalk/application/shop%20app' }]);
  });

  it('names an application holding "%" in the trail as it is', async () => {
    eb.on(DescribeApplicationsCommand).resolves({ Applications: [{ ApplicationName: 'a%41 100%' }] });
    eb.on(DescribeEnvironmentsCommand).resolves({});
    render(ApplicationPage, { id: 'a%41 100%', path: '/elasticbeanstalk/application/a%2541%20100%25' });
    await waitFor(() => expect(eb.commandCalls(DescribeApplicationsCommand)).toHaveLength(1));
    expect(breadcrumbStore.resources.map((r) => r.name)).toEqual(['a%41 100%']);
  });

  it('shows "-" and 0 for what the application lacks', async () => {
    eb.on(DescribeApplicationsCommand).resolves({ Applications: [{ ApplicationName: 'bare', Description: '' }] });
    eb.on(DescribeEnvironmentsCommand).resolves({});
    render(ApplicationPage, { id: 'bare', path: '/elasticbeanstalk/application/bare' });
    await waitFor(() => expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('bare'));
    expect([cardText('Description'), cardText('Versions'), cardText('Created'), cardText('Updated')]).toEqual(['-', '0', '-', '-']);
    await waitFor(() => expect(screen.getByText('No results found.')).toBeTruthy());
  });

  it('says "Application not found" for an empty answer', async () => {
    eb.on(DescribeApplicationsCommand).resolves({ Applications: [] });
    eb.on(DescribeEnvironmentsCommand).resolves({});
    render(ApplicationPage, { id: 'gone', path: '/elasticbeanstalk/application/gone' });
    await waitFor(() => expect(banner()).toBe('Application not found'));
    expect(screen.queryByRole('heading', { level: 1 })).toBeNull();
  });

  it('logs a failed environment list and shows nothing else; a failed application shows its message', async () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    eb.on(DescribeApplicationsCommand).resolves({ Applications: [shop] });
    eb.on(DescribeEnvironmentsCommand).rejects(Object.assign(new Error('Throttled'), { name: 'Throttling' }));
    const view = render(ApplicationPage, { id: 'shop app', path: '/elasticbeanstalk/application/shop%20app' });
    await waitFor(() => expect(log).toHaveBeenCalledWith('Failed to load environments', expect.any(Error)));
    await waitFor(() => expect(screen.getByText('No results found.')).toBeTruthy());
    expect(banner()).toBeUndefined();
    view.unmount();

    eb.on(DescribeApplicationsCommand).rejects(Object.assign(new Error('Access denied'), { name: 'AccessDenied' }));
    render(ApplicationPage, { id: 'shop app', path: '/elasticbeanstalk/application/shop%20app' });
    await waitFor(() => expect(banner()).toBe('Access denied'));
  });
});
