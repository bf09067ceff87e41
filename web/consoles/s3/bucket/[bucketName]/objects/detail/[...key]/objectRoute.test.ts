// The object page's route as the router sees it: the address the links make
// (`objectHref`), followed in the web view, hands the route file the key that
// was linked, and the page loads that object. A key ending in a ".." or "."
// piece would lose its last pieces to the URL parser in the path, leaving the
// page without a key ("Loading Object..." with nothing on its way).
import { GetBucketLocationCommand, GetObjectCommand, S3Client, type GetObjectCommandOutput } from '@aws-sdk/client-s3';
import { render, screen, waitFor } from '@testing-library/svelte';
import { mockClient } from 'aws-sdk-client-mock';
import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';

vi.mock('$app/state', () => import('$lib/testing/appState.svelte'));
vi.mock('$app/navigation', () => import('$lib/testing/appState.svelte'));
vi.mock('$lib/downloads', async (original) => ({
  ...(await original<typeof import('$lib/downloads')>()),
  pageOs: vi.fn(async () => 'linux')
}));

import { loadClientsForTests, signInForTests } from '$lib/console/testing';
import { objectHref } from '$lib/links/s3';
import { page, resetPage } from '$lib/testing/appState.svelte';
import { routed } from '$lib/testing/addresses';
import ObjectRoute from './+page.svelte';

const ROUTE = '/s3/bucket/[bucketName]/objects/detail/[...key]';
const BUCKET = 'my.bucket-1';
const s3 = mockClient(S3Client);
const body = (text: string) => ({ transformToByteArray: async () => new TextEncoder().encode(text) }) as unknown as GetObjectCommandOutput['Body'];

beforeAll(() => loadClientsForTests('s3'), 60000);

beforeEach(() => {
  s3.reset();
  resetPage();
  s3.on(GetBucketLocationCommand).resolves({});
  s3.on(GetObjectCommand).callsFake(async (input: { Key: string }) => ({ Body: body(`the object ${input.Key}`) }));
  signInForTests();
});

describe('the object page route', () => {
  it.each([
    ['dir/..', '..'],
    ['dir/.', '.'],
    ['a/../b.txt', 'b.txt'],
    ['x/./y.txt', 'y.txt'],
    ['..', '..'],
    ['folder/', ''],
    ['docs/report 1#.pdf', 'report 1#.pdf']
  ])('opens %j from its link and loads exactly that object', async (key, title) => {
    const route = routed(objectHref(BUCKET, key), ROUTE);
    expect(route).not.toBeNull();
    page.url = route!.url;
    page.params = route!.params;
    expect(page.params.bucketName).toBe(BUCKET);

    render(ObjectRoute);
    await waitFor(() => expect(screen.getByTestId('object-preview').textContent).toBe(`the object ${key}`));
    expect(screen.queryByText('Loading Object...')).toBeNull();
    expect(s3.commandCalls(GetObjectCommand).map((c) => c.args[0].input.Key)).toEqual([key]);
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe(title);
    expect(screen.getByText(`s3://${BUCKET}/${key}`)).toBeTruthy();
  });
});
