import { fireEvent, render, screen } from '@testing-library/svelte';
import { describe, expect, it, vi } from 'vitest';

vi.mock('chart.js', async () => (await import('$lib/console/testing')).chartJsStub());

import MetricPanel from './MetricPanel.svelte';

const charts = [
  { key: 'in', title: 'Bytes In' },
  { key: 'out', title: 'Bytes Out', yLabel: 'Bytes' }
] as const;
const point = { rawTimestamp: new Date(Date.UTC(2024, 0, 1)), rawAverage: 3 };

describe('MetricPanel', () => {
  it('draws one chart per series under its heading and tells of another range chosen', async () => {
    const onrange = vi.fn();
    render(MetricPanel<'in' | 'out'>, { title: 'Traffic', charts, series: { in: [point], out: [] }, range: 86400, onrange });
    expect(screen.getByRole('heading', { name: 'Traffic' })).toBeTruthy();
    expect(screen.getByText('Bytes In')).toBeTruthy();
    expect(screen.getAllByText('No data available')).toHaveLength(1);
    const range = screen.getByLabelText('Metric range') as HTMLSelectElement;
    expect([range.value, [...range.options].map((o) => o.textContent)]).toEqual(['86400', ['Last 1 hour', 'Last 24 hours', 'Last 7 days']]);
    expect(screen.queryByLabelText('Loading metrics')).toBeNull();
    await fireEvent.change(range, { target: { value: '3600' } });
    expect(onrange).toHaveBeenCalledWith(3600);
  });

  it('shows a named turning mark while loading, the charts kept', () => {
    render(MetricPanel<'in' | 'out'>, { title: 'Traffic', charts, series: { in: [point], out: [] }, range: 3600, loading: true });
    expect(screen.getByLabelText('Loading metrics').textContent).toBe('⟳');
    expect(screen.getAllByText('No data available')).toHaveLength(1);
  });
});
