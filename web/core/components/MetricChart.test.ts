import { render, screen } from '@testing-library/svelte';
import { beforeEach, describe, expect, it, vi } from 'vitest';

// The chart library draws on a canvas, which the test page lacks: record what
// the component asks of it instead.
const charts = vi.hoisted(() => [] as { data: { labels: number[]; datasets: { data: number[]; label: string }[] }; updates: number; destroyed: boolean }[]);
vi.mock('chart.js', () => {
  class Chart {
    static register() {}
    static defaults = { color: '', font: { family: '' } };
    data: (typeof charts)[number]['data'];
    options: unknown;
    updates = 0;
    destroyed = false;
    constructor(_el: unknown, config: { data: Chart['data']; options: unknown }) {
      this.data = config.data;
      this.options = config.options;
      charts.push(this);
    }
    update() { this.updates++; }
    destroy() { this.destroyed = true; }
  }
  return { Chart, CategoryScale: {}, Filler: {}, LinearScale: {}, LineController: {}, LineElement: {}, PointElement: {}, Tooltip: {} };
});

import MetricChart from './MetricChart.svelte';

const at = (minute: number, v?: number | string) => ({ rawTimestamp: new Date(Date.UTC(2024, 0, 1, 0, minute)), rawAverage: v });

beforeEach(() => {
  charts.length = 0;
});

describe('MetricChart', () => {
  it('shows the loading box, then the empty box, then the chart', async () => {
    const { rerender } = render(MetricChart, { title: 'CPU Utilization (Avg)', loading: true });
    expect(screen.getByText('Loading metrics...')).toBeTruthy();
    await rerender({ loading: false });
    expect(screen.getByText('No data available')).toBeTruthy();
    expect(charts).toHaveLength(0);
    await rerender({ data: [at(2, '12'), at(1, 'x')] });
    expect(charts).toHaveLength(1);
    expect(charts[0].data.datasets[0].data).toEqual([0, 12]);
    expect(charts[0].data.datasets[0].label).toBe('CPU Utilization (Avg)');
  });

  it('updates the chart in place on new data and destroys it when loading again', async () => {
    const { rerender } = render(MetricChart, { data: [at(1, 1)] });
    await rerender({ data: [at(30, 3), at(10, 2)] });
    expect(charts).toHaveLength(1);
    expect(charts[0].data.labels).toEqual([Date.UTC(2024, 0, 1, 0, 10), Date.UTC(2024, 0, 1, 0, 30)]);
    expect(charts[0].data.datasets[0].data).toEqual([2, 3]);
    await rerender({ loading: true });
    expect(charts[0].destroyed).toBe(true);
  });
});
